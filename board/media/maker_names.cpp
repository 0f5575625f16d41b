// Placeholder file names standing in for the maker's chip and disc names.
#include "board/media/maker_names.h"

namespace orvex2::maker_names {

const char* const kBios = "placeholder-bios.bin";
const char* const kJapanBiosA = "placeholder-bios-japan-a.bin";
const char* const kJapanBiosB = "placeholder-bios-japan-b.bin";

const char* const kCartridgeChips[kLayoutAChips + kLayoutBChips] = {
    "placeholder-cart-a-program.bin",
    "placeholder-cart-a-data-01.bin",
    "placeholder-cart-a-data-02.bin",
    "placeholder-cart-a-data-03.bin",
    "placeholder-cart-a-data-04.bin",
    "placeholder-cart-a-data-05.bin",
    "placeholder-cart-a-data-06.bin",
    "placeholder-cart-a-data-07.bin",
    "placeholder-cart-a-data-08.bin",
    "placeholder-cart-a-data-09.bin",
    "placeholder-cart-a-data-10.bin",
    "placeholder-cart-a-data-11.bin",
    "placeholder-cart-b-program.bin",
    "placeholder-cart-b-data-01.bin",
    "placeholder-cart-b-data-02.bin",
    "placeholder-cart-b-data-03.bin",
    "placeholder-cart-b-data-04.bin",
    "placeholder-cart-b-data-05.bin",
    "placeholder-cart-b-data-06.bin",
    "placeholder-cart-b-data-07.bin",
    "placeholder-cart-b-data-08.bin",
    "placeholder-cart-b-data-09.bin",
    "placeholder-cart-b-data-10.bin",
    "placeholder-cart-b-data-11.bin",
    "placeholder-cart-b-data-12.bin",
    "placeholder-cart-b-data-13.bin",
    "placeholder-cart-b-data-14.bin",
    "placeholder-cart-b-data-15.bin",
    "placeholder-cart-b-data-16.bin",
    "placeholder-cart-b-data-17.bin",
    "placeholder-cart-b-data-18.bin",
    "placeholder-cart-b-data-19.bin",
    "placeholder-cart-b-data-20.bin",
};

} // namespace orvex2::maker_names
