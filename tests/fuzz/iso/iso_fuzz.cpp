// Fuzzes the ISO 9660 walk: the game file's look-up through volume
// descriptor, path table and directories, and the directory-record search.
// Byte 0 picks the layout (bit 0 set: high density); the rest are 2,048-byte
// sectors from the volume descriptor's LBA on, so a seed is an ISO image
// without its 16 empty leading sectors.
#include "board/media/disc.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    bool high = data[0] & 1;
    const uint8_t* sectors = data + 1;
    size_t count = (size - 1) / orvex2::kDiscSectorBytes;
    uint32_t first = (high ? orvex2::kHighDensityLba : 0) + 16;
    auto read = [&](uint32_t lba, uint8_t* out) {
        if (lba < first || lba - first >= count)
            return false;
        std::memcpy(out, sectors + size_t(lba - first) * orvex2::kDiscSectorBytes, orvex2::kDiscSectorBytes);
        return true;
    };
    std::string error;
    orvex2::read_game_file(read, high, "GAME.BIN", error);
    for (size_t s = 0; s < count && s < 8; ++s) {
        const uint8_t* sector = sectors + s * orvex2::kDiscSectorBytes;
        for (const char* name : {"GAME.BIN", "ROM.BIN", "A", ""})
            orvex2::iso_find_file(name, sector);
    }
    return 0;
}
