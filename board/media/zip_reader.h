// Reads one member of a zip archive, keeping the last archive in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvex2 {

// Members larger than this are refused before anything is allocated for them.
inline constexpr uint64_t kZipMemberCap = uint64_t{1} << 30;

// The member's uncompressed bytes, or an empty vector with `error` set to the
// reason. `error` is left alone on success. Safe to call from any thread.
std::vector<uint8_t> read_zip_member(const std::string& archive, const std::string& member,
                                     std::string& error);

// The member unpacked straight into `out`, which must be exactly `size`
// bytes: a member of another size is refused as having the wrong size. False
// with `error` set to the reason; `out` may then hold part of the member.
bool read_zip_member_into(const std::string& archive, const std::string& member, uint8_t* out, uint64_t size,
                          std::string& error);

// Whether the archive's directory names the member, without extracting it;
// false with `error` set to the reason (a missing member, or no zip at all).
bool zip_has_member(const std::string& archive, const std::string& member, std::string& error);

// The same as read_zip_member for an archive already in memory; `archive` only names it in texts.
std::vector<uint8_t> zip_member_in(const std::vector<uint8_t>& bytes, const std::string& archive,
                                   const std::string& member, std::string& error);

} // namespace orvex2
