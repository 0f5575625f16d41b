// Writes zip archives for tests and fixtures: stored and deflated members,
// an archive comment, and declared fields that can be made to lie.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zktest {

struct ZipEntry {
    std::string name;
    std::vector<uint8_t> data;
    bool deflate = false;
    // Overrides of what the central directory declares, for malformed archives.
    std::optional<uint16_t> method;
    std::optional<uint32_t> uncompressed_size;
    std::optional<uint32_t> compressed_size;
};

std::vector<uint8_t> make_zip(const std::vector<ZipEntry>& entries, const std::string& comment = {});

// Raw deflate (no zlib header), as zip members carry it.
std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& data);

} // namespace zktest
