// Placeholder file names standing in for the maker's chip and disc names.
#include "board/media/maker_names.h"

namespace orvex2::maker_names {

const char* const kBios = "placeholder-bios.bin";
const char* const kJapanBiosA = "placeholder-bios-japan-a.bin";
const char* const kJapanBiosB = "placeholder-bios-japan-b.bin";

} // namespace orvex2::maker_names
