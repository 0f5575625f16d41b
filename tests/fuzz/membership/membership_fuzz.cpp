// Fuzzes the reader of room2.txt, the kept membership of the last room. The
// file's first word is the room asked for, so that the reader gets past the
// code; a membership it takes must be written and read back alike.
#include "online/rooms2/room2.h"
#include "tests/fuzz/scratch_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = fuzzing::scratch_file("membership_fuzz", "room2.txt"),
                      kept = fuzzing::scratch_file("membership_fuzz", "kept.txt");
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string code = text.substr(0, text.find_first_of(" \t\r\n"));
    const double now = 1.7e12;

    online::Membership read;
    if (!online::room2_read_membership(input, code, now, read))
        return 0;
    if (read.mid.empty() || read.mkey.size() != 32 || (!read.owner_key.empty() && read.owner_key.size() != 32)) {
        std::fprintf(stderr, "room2.txt gave a membership with a bad key\n");
        std::abort();
    }
    online::Room2 room;
    room.code = code;
    room.mid = read.mid;
    room.mkey = read.mkey;
    room.owner_key = read.owner_key;
    online::room2_save_membership(room, kept, now);
    online::Membership back;
    if (!online::room2_read_membership(kept, code, now, back) || back.mid != read.mid || back.mkey != read.mkey ||
        back.owner_key != read.owner_key) {
        std::fprintf(stderr, "a kept membership reads back differently\n");
        std::abort();
    }
    return 0;
}
