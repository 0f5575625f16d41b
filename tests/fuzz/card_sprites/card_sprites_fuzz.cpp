// Fuzzes the walk of the game data's packed archive that the player cards'
// artwork is found in: the image comes from the user's game set, and a file
// it names must lie wholly inside it.
#include "customise/card_sprites.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const char* name : {"spr_name.bin", "spr_card.bin", "spr_game.bin", "spr_nick_comm.bin"}) {
        size_t offset = 0, bytes = 0;
        if (find_packed_file(data, data + size, name, &offset, &bytes) && (offset > size || bytes > size - offset)) {
            std::fprintf(stderr, "%s found at %zu with %zu bytes in an image of %zu\n", name, offset, bytes, size);
            std::abort();
        }
    }
    CardPictures pictures;
    make_card_pictures(std::vector<uint8_t>(data, data + size), pictures);
    return 0;
}
