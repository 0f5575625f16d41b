// Writes small ISO 9660 volumes for disc tests: a root directory, one level
// of sub-directories, files, and both path tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zktest {

inline constexpr uint32_t kIsoSector = 2048;

struct IsoFile {
    std::string path;  // "NAME.EXT" in the root or "DIR/NAME.EXT"
    std::vector<uint8_t> data;
};

// The volume's sectors from its first one, which lies at `base_lba` on the
// disc (every LBA written into the volume counts from the disc's start):
// 16 empty sectors, the primary volume descriptor, the terminator, the type-L
// and type-M path tables, the root directory, one sector per sub-directory,
// then the files, each from a sector start.
std::vector<uint8_t> make_iso(const std::vector<IsoFile>& files, uint32_t base_lba = 0);

// One directory record; names of files get the ";1" version suffix.
std::vector<uint8_t> iso_directory_record(const std::string& name, uint32_t lba, uint32_t size, bool directory);

} // namespace zktest
