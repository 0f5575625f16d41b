// Fuzzes the share-code reader: whatever it accepts must be written back as
// the same code, and that code must read as the same look.
#include "customise/share_code.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    int fighter = -1;
    orvex2::Zk4Look look;
    if (!decode_look_code(text, fighter, look))
        return 0;
    if (fighter < 0 || fighter > 15 || look.hair > 2) {
        std::fprintf(stderr, "a decoded code gave fighter %d, hair %d\n", fighter, look.hair);
        std::abort();
    }
    std::string code = encode_look_code(fighter, look);
    int again = -1;
    orvex2::Zk4Look back;
    if (!decode_look_code(code, again, back) || again != fighter || !(back == look)) {
        std::fprintf(stderr, "a code written from a decoded look reads back differently: %s\n", code.c_str());
        std::abort();
    }
    return 0;
}
