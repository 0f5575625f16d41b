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
    const char* names[] = {"spr_name.bin", "spr_game.bin", "spr_card.bin", "spr_nick_comm.bin"};
    bool found[4] = {};
    for (int i = 0; i < 4; ++i) {
        const char* name = names[i];
        size_t offset = 0, bytes = 0;
        if (!find_packed_file(data, data + size, name, &offset, &bytes))
            continue;
        if (offset > size || bytes > size - offset) {
            std::fprintf(stderr, "%s found at %zu with %zu bytes in an image of %zu\n", name, offset, bytes, size);
            std::abort();
        }
        found[i] = true;
    }
    // Without the name font and the game sheets the pictures are not made;
    // their atlas alone is a megabyte, so only images that hold both try.
    static CardPictures pictures;
    if (found[0] && found[1])
        make_card_pictures(std::vector<uint8_t>(data, data + size), pictures);
    return 0;
}
