// Fuzzes the CHD reader with whole files held in memory: header, hunk map,
// hunks through every codec, and the metadata chain.
#include "platform/chd/chd.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    chd_file* chd = nullptr;
    if (chd_open_memory(data, size, CHD_OPEN_READ, nullptr, &chd) != CHDERR_NONE)
        return 0;
    const chd_header* h = chd_get_header(chd);
    // Hunks of real images are tens of kilobytes; bigger ones only slow the run.
    if (h->hunkbytes <= (1u << 20)) {
        std::vector<uint8_t> hunk(h->hunkbytes);
        uint32_t first = std::min<uint32_t>(h->hunkcount, 16);
        for (uint32_t i = 0; i < first; ++i)
            chd_read(chd, i, hunk.data());
        if (h->hunkcount > first)
            chd_read(chd, h->hunkcount - 1, hunk.data());
    }
    char text[256];
    uint32_t length, tag;
    uint8_t flags;
    for (uint32_t i = 0; i < 4; ++i)
        chd_get_metadata(chd, CHDMETATAG_WILDCARD, i, text, sizeof text, &length, &tag, &flags);
    chd_get_metadata(chd, GDROM_TRACK_METADATA_TAG, 0, text, sizeof text, nullptr, nullptr, nullptr);
    chd_close(chd);
    return 0;
}
