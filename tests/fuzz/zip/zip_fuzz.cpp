// Fuzzes the zip member reader with whole archives held in memory.
#include "board/media/zip_reader.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> archive(data, data + size);
    // The names the seeds use, a name in a folder, and the empty name.
    for (const char* member : {"a", "b.bin", "dir/c", ""}) {
        std::string error;
        orvex2::zip_member_in(archive, "fuzz.zip", member, error);
    }
    return 0;
}
