// make-cart-set cart OUT.zip a|b GAME.bin
// make-cart-set game OUT.bin GAME.bin [ID [DATA.bin]]
// Builds the synthetic sets around a game program: a cartridge set zip of
// layout A or B (every chip under its member name at its exact size, the
// program chip holding the header and the program, the data chips a marker
// and then 0xFF, all deflated so the zip stays small), or the game file
// that a disc set carries (header and program, laid over DATA.bin when one
// is given, with a three-letter game id at byte 308 when one is given).
#include "board/rom_board.h"
#include "tests/firmware/cart/cart_layout.h"
#include "tests/support/files.h"
#include "tests/support/zip_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

void put32(std::vector<uint8_t>& image, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        image[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// The header and the program from the image's start; `image` is at least
// CART_PROGRAM_OFFSET + the program's length.
void place_game(std::vector<uint8_t>& image, const std::vector<uint8_t>& program)
{
    std::memset(image.data(), 0, CART_HEADER_SIZE);
    std::memcpy(image.data() + CART_MAGIC_AT, CART_MAGIC, CART_MAGIC_SIZE);
    put32(image, CART_ENTRY_AT, CART_LOAD_ADDRESS);
    put32(image, CART_PROGRAM_AT, CART_PROGRAM_OFFSET);
    put32(image, CART_LENGTH_AT, static_cast<uint32_t>(program.size()));
    put32(image, CART_LOAD_AT, CART_LOAD_ADDRESS);
    std::memcpy(image.data() + CART_PROGRAM_OFFSET, program.data(), program.size());
}

int usage()
{
    std::fprintf(stderr, "usage: make-cart-set cart OUT.zip a|b GAME.bin\n"
                         "       make-cart-set game OUT.bin GAME.bin [ID [DATA.bin]]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    const std::string mode = argv[1], out = argv[2];
    try {
        if (mode == "game" && argc >= 4 && argc <= 6) {
            std::vector<uint8_t> program = zktest::read_file(argv[3]);
            if (program.empty() || (argc >= 5 && std::strlen(argv[4]) != 3)) {
                std::fprintf(stderr, "make-cart-set: can't read %s, or the id isn't three letters\n", argv[3]);
                return 1;
            }
            std::vector<uint8_t> image = argc == 6 ? zktest::read_file(argv[5]) : std::vector<uint8_t>{};
            // The program overwrites what lies under it, so the data must leave it room.
            image.resize(std::max(image.size(), CART_PROGRAM_OFFSET + program.size()), 0xFF);
            place_game(image, program);
            if (argc >= 5)
                std::memcpy(image.data() + 308, argv[4], 3);
            zktest::write_file(out, image);
            return 0;
        }
        if (mode != "cart" || argc != 5 || (std::strcmp(argv[3], "a") && std::strcmp(argv[3], "b")))
            return usage();
        std::vector<uint8_t> program = zktest::read_file(argv[4]);
        const std::vector<orvex2::RomChip>& rows = orvex2::cartridge_layout(argv[3][0] == 'a');
        if (program.empty() || CART_PROGRAM_OFFSET + program.size() > rows[0].size) {
            std::fprintf(stderr, "make-cart-set: %s is missing or does not fit the program chip\n", argv[4]);
            return 1;
        }
        std::vector<zktest::ZipEntry> entries;
        for (size_t k = 0; k < rows.size(); ++k) {
            std::vector<uint8_t> chip(rows[k].size, 0xFF);
            if (k == 0) {
                place_game(chip, program);
            } else {
                for (uint32_t j = 0; j < CART_MARKER_SIZE; ++j)
                    chip[j] = static_cast<uint8_t>(k * 17 + j);
            }
            entries.push_back({rows[k].name, std::move(chip), true});
        }
        zktest::write_file(out, zktest::make_zip(entries));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-cart-set: %s\n", e.what());
        return 1;
    }
    return 0;
}
