// The synthetic sprite files.
#include "tests/customise/cards/card_fixture.h"

#include <cstring>
#include <map>
#include <stdexcept>

namespace cardfix {

namespace {

// Draws small pictures, encodes them as 16-bit texels and packs them into one byte image, so that
// tests can compare what a loader cuts out with what was drawn. sheets makes the pictures with
// blank and draw_text. game_image encodes them with encode_twiddled or encode_vq, and archive puts
// a header before each and pads to 256-byte blocks. Both encoders share the bit interleaving here,
// y in the even bits and x in the odd ones (x 3, y 1 gives 11), and store rows from the bottom up.
// Colours must have channels that are multiples of 17 to survive the round trip.
size_t twiddle(unsigned x, unsigned y)
{
    size_t index = 0;
    for (unsigned k = 0; k < 16; ++k)
        index |= static_cast<size_t>((y >> k) & 1) << (2 * k) | static_cast<size_t>((x >> k) & 1) << (2 * k + 1);
    return index;
}

// Puts alpha in the top four bits, then red, green and blue. Dividing by 17 maps 255 to 15 and 204
// to 12; a channel such as 100 becomes 5 and would decode as 85, so it could not compare equal.
uint16_t to_4444(uint32_t p)
{
    auto n = [&](int shift) { return static_cast<unsigned>(((p >> shift) & 0xFF) / 17); };
    return static_cast<uint16_t>(n(24) << 12 | n(0) << 8 | n(8) << 4 | n(16));
}

// A 3 x 5 font: each glyph five rows of three bits, the top row first.
const std::map<char, const char*>& font()
{
    static const std::map<char, const char*> f = {
        {'A', "010101111101101"}, {'B', "110101110101110"}, {'C', "011100100100011"}, {'D', "110101101101110"},
        {'E', "111100110100111"}, {'F', "111100110100100"}, {'G', "011100101101011"}, {'H', "101101111101101"},
        {'I', "111010010010111"}, {'J', "001001001101010"}, {'K', "101101110101101"}, {'L', "100100100100111"},
        {'M', "101111111101101"}, {'N', "110101101101101"}, {'O', "010101101101010"}, {'P', "110101110100100"},
        {'Q', "010101101110011"}, {'R', "110101110101101"}, {'S', "011100010001110"}, {'T', "111010010010010"},
        {'U', "101101101101111"}, {'V', "101101101101010"}, {'W', "101101111111101"}, {'X', "101101010101101"},
        {'Y', "101101010010010"}, {'Z', "111001010100111"}, {'0', "111101101101111"}, {'1', "010110010010111"},
        {'2', "110001010100111"}, {'3', "110001010001110"}, {'4', "101101111001001"}, {'5', "111100110001110"},
        {'6', "011100111101111"}, {'7', "111001010010010"}, {'8', "111101111101111"}, {'9', "111101111001110"},
        {'%', "101001010100101"}, {'.', "000000000000010"}, {'-', "000000111000000"}, {'!', "010010010000010"},
    };
    return f;
}

// The size is stored low byte first at offset 12 and the name with its terminator at 128, which
// leaves room for at most 127 characters.
std::vector<uint8_t> header(const std::string& name, size_t size)
{
    std::vector<uint8_t> h(256, 0);
    for (int i = 0; i < 4; ++i)
        h[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    std::memcpy(h.data() + 128, name.c_str(), name.size() + 1);
    return h;
}

// Overwrites in place and grows the buffer only when the bytes run past its end; bytes skipped by
// the growth are zero.
void put(std::vector<uint8_t>& out, size_t at, const std::vector<uint8_t>& bytes)
{
    if (out.size() < at + bytes.size())
        out.resize(at + bytes.size());
    std::memcpy(out.data() + at, bytes.data(), bytes.size());
}

} // namespace

// Red is the low byte and alpha the high one. Each argument must lie in 0..255, or it spills into
// its neighbours.
uint32_t rgba(int r, int g, int b, int a)
{
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
           static_cast<uint32_t>(a) << 24;
}

CardPicture blank(int w, int h)
{
    CardPicture p;
    p.width = w;
    p.height = h;
    p.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    return p;
}

// A character without a glyph, lower case included, draws nothing but still advances. Each
// character takes four dots: three of glyph and one of space.
void draw_text(CardPicture& p, const std::string& text, int x, int y, int dot, uint32_t colour)
{
    for (char c : text) {
        auto it = font().find(c);
        if (it != font().end())
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if (it->second[row * 3 + col] == '1')
                        for (int dy = 0; dy < dot; ++dy)
                            for (int dx = 0; dx < dot; ++dx) {
                                int px = x + col * dot + dx, py = y + row * dot + dy;
                                // Clipping each pixel lets text hang over any edge without writing
                                // into the next row or outside the buffer.
                                if (px >= 0 && py >= 0 && px < p.width && py < p.height)
                                    p.pixels[static_cast<size_t>(py) * static_cast<size_t>(p.width) +
                                             static_cast<size_t>(px)] = colour;
                            }
        x += 4 * dot;
    }
}

std::vector<uint8_t> encode_twiddled(const CardPicture& p)
{
    std::vector<uint8_t> out(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 2);
    // A picture that isn't square is stored as a run of squares of the shorter side, each
    // interleaved on its own. In a 512 x 128 picture x 200 falls in block 1 at column 72. The
    // shorter side must be a power of two and divide the longer one, or the indices leave holes or
    // overrun.
    unsigned side = static_cast<unsigned>(std::min(p.width, p.height));
    for (unsigned y = 0; y < static_cast<unsigned>(p.height); ++y)
        for (unsigned x = 0; x < static_cast<unsigned>(p.width); ++x) {
            unsigned block = p.width >= p.height ? x / side : y / side;
            size_t index = static_cast<size_t>(side) * side * block + twiddle(x % side, y % side);
            // Stored row 0 is the picture's bottom row, hence the flip.
            uint16_t v = to_4444(p.pixels[static_cast<size_t>(p.height - 1 - static_cast<int>(y)) *
                                              static_cast<size_t>(p.width) + x]);
            out[2 * index] = static_cast<uint8_t>(v);
            out[2 * index + 1] = static_cast<uint8_t>(v >> 8);
        }
    return out;
}

std::vector<uint8_t> encode_vq(const CardPicture& p)
{
    // Counted in 2 x 2 blocks, not pixels, since each stored index stands for one block.
    unsigned side = static_cast<unsigned>(std::min(p.width, p.height)) / 2;
    // The code book takes 256 entries of four 2-byte texels, 2048 bytes, and one index byte per
    // block follows. A 256 x 256 picture gives 2048 + 128 * 128 = 18432 bytes.
    std::vector<uint8_t> out(2048 + static_cast<size_t>(p.width / 2) * static_cast<size_t>(p.height / 2), 0);
    std::map<uint64_t, int> entries;
    for (unsigned gy = 0; gy < static_cast<unsigned>(p.height) / 2; ++gy)
        for (unsigned gx = 0; gx < static_cast<unsigned>(p.width) / 2; ++gx) {
            uint16_t t[4];
            for (unsigned i = 0; i < 4; ++i) {
                // The four texels go down the left column and then down the right, the same order
                // twiddle gives a 2 x 2 square.
                unsigned x = gx * 2 + i / 2, y = gy * 2 + i % 2;
                t[i] = to_4444(p.pixels[static_cast<size_t>(p.height - 1 - static_cast<int>(y)) *
                                            static_cast<size_t>(p.width) + x]);
            }
            // All four texels fit in the key, so two blocks share an entry exactly when they are
            // identical after the reduction to 4 bits.
            uint64_t id = static_cast<uint64_t>(t[0]) | static_cast<uint64_t>(t[1]) << 16 |
                          static_cast<uint64_t>(t[2]) << 32 | static_cast<uint64_t>(t[3]) << 48;
            // The size is read before the insertion, so new blocks are numbered 0, 1, 2 in order
            // of first sight; a repeated block leaves the map alone and returns its earlier
            // number.
            auto [it, added] = entries.emplace(id, static_cast<int>(entries.size()));
            if (added) {
                // An index is one byte, so the 257th distinct block, number 256, can't be stored.
                if (it->second > 255)
                    throw std::runtime_error("too many distinct blocks for a code book");
                for (int i = 0; i < 4; ++i) {
                    out[static_cast<size_t>(it->second) * 8 + static_cast<size_t>(i) * 2] = static_cast<uint8_t>(t[i]);
                    out[static_cast<size_t>(it->second) * 8 + static_cast<size_t>(i) * 2 + 1] =
                        static_cast<uint8_t>(t[i] >> 8);
                }
            }
            unsigned block = p.width >= p.height ? gx / side : gy / side;
            out[2048 + static_cast<size_t>(side) * side * block + twiddle(gx % side, gy % side)] =
                static_cast<uint8_t>(it->second);
        }
    return out;
}

std::vector<uint8_t> archive(const std::vector<File>& files, size_t gap_blocks)
{
    std::vector<uint8_t> out(256 * gap_blocks, 0x5A);  // something before the first header
    for (const File& f : files) {
        // Headers start on 256-byte boundaries.
        size_t at = (out.size() + 255) / 256 * 256;
        put(out, at, header(f.name, f.data.size()));
        put(out, at + 256, f.data);
        // Pads the data to a whole block and adds the zeroed gap. With a gap of 1, a first file of
        // 300 bytes has its header at 256 and its data at 512..811, and the next header comes at
        // 1280.
        out.resize((out.size() + 255) / 256 * 256 + 256 * gap_blocks, 0);
    }
    return out;
}

Sheets sheets()
{
    Sheets s;
    const uint32_t white = rgba(255, 255, 255, 255);
    s.name = blank(512, 128);
    // Characters 33 to 95 in 32-pixel cells, 16 to a row, with cell 0 left for the space. 'A' is
    // cell 33, so its cell starts at (32, 64) and its 12 x 20 ink at (38, 68).
    for (int c = 33; c < 96; ++c) {
        std::string letter(1, static_cast<char>(c));
        int cx = ((c - 32) % 16) * 32, cy = ((c - 32) / 16) * 32;
        draw_text(s.name, letter, cx + 6, cy + 4, 4, rgba(255, 238, 204, 255));
    }

    // Glyph sheet 0: numerals 1..10, then the kyu and dan units, then letters.
    const char* labels0[25] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "KY", "DN", "T",
                               "O",  "P", "Q", "R", "S", "U", "1D", "V", "W", "X", "Y", "Z"};
    for (int sheet = 0; sheet < 3; ++sheet) {
        CardPicture& g = s.glyphs[sheet];
        int rows = sheet == 2 ? 2 : 5;
        // Five cells across 256 pixels are 51.2 wide, so their corners are cut down to 0, 51, 102,
        // 153 and 204; sheet 2 uses whole 48-pixel cells.
        float side = sheet == 2 ? 48.0f : 51.2f;
        g = blank(256, sheet == 2 ? 128 : 256);
        for (int cell = 0; cell < rows * 5; ++cell) {
            int cx = static_cast<int>((cell % 5) * side), cy = static_cast<int>((cell / 5) * side);
            std::string label = sheet == 0 ? labels0[cell] : std::string(1, static_cast<char>('A' + cell));
            if (sheet == 1 && cell == 24)
                continue;  // an empty cell
            // Two characters at 5 dots span 35 pixels and still fit the cell; one character at 7
            // is 21 x 35.
            int dot = label.size() > 1 ? 5 : 7;
            draw_text(g, label, cx + 6, cy + 8, dot, rgba(255, 204 - 34 * sheet, 68, 255));
        }
        if (sheet == 1) {
            // An accent of 16 pixels above glyph 0 and a stray speck of 3 in glyph 6's cell.
            for (int y = 2; y < 6; ++y)
                for (int x = 14; x < 18; ++x)
                    g.pixels[static_cast<size_t>(y) * 256 + static_cast<size_t>(x)] = white;
            // Cell 6 starts at (51, 51) and its letter covers x 57..77, so the speck at x 100 is
            // inside the cell but clear of the ink.
            g.pixels[60 * 256 + 100] = g.pixels[60 * 256 + 101] = g.pixels[61 * 256 + 100] = white;
        }
    }

    // The card sheet: record glyphs in their boxes, white on a grey plate.
    s.card = blank(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            s.card.pixels[static_cast<size_t>(y) * 128 + static_cast<size_t>(x)] = rgba(34, 34, 34, 255);
    struct Glyph {
        const char* text;
        int x, y, dot;
    };
    const Glyph record[] = {{"W", 90, 50, 2},  {"L", 107, 50, 2}, {"R", 100, 18, 2}, {"%", 121, 3, 2},
                            {"M", 58, 34, 2},  {"0", 122, 51, 2}, {"2", 122, 67, 2}, {"3", 50, 91, 2},
                            {"4", 58, 91, 2},  {"5", 66, 91, 2},  {"6", 74, 83, 2},  {"7", 82, 83, 2},
                            {"8", 90, 83, 2},  {"9", 98, 83, 2}};
    for (const Glyph& r : record)
        draw_text(s.card, r.text, r.x, r.y, r.dot, white);
    // The 1's box holds nothing bright: it is copied whole.

    s.badge = blank(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Squared distance from the centre: a disc of radius 30, a thin darker rim, and
            // transparent corners.
            int d = (x - 32) * (x - 32) + (y - 32) * (y - 32);
            s.badge.pixels[static_cast<size_t>(y) * 64 + static_cast<size_t>(x)] =
                d < 900 ? rgba(255, 204, 0, 255) : d < 1000 ? rgba(119, 85, 0, 255) : 0;
        }
    return s;
}

std::vector<uint8_t> game_image(const Sheets& s, size_t card_bytes)
{
    // The three sheets lie back to back: 18432 bytes each for the first two, then 65536, ending
    // exactly at 1710080, so put never grows this buffer.
    std::vector<uint8_t> game(1710080, 0);
    put(game, 0x188800, encode_vq(s.glyphs[0]));
    put(game, 0x18D000, encode_vq(s.glyphs[1]));
    put(game, 0x191800, encode_twiddled(s.glyphs[2]));
    std::vector<uint8_t> card = encode_twiddled(s.card);
    // The full sheet is 128 * 128 * 2 = 32768 bytes; a smaller count cuts off its tail.
    card.resize(card_bytes);
    std::vector<uint8_t> nick(0x4000, 0);
    // Written right at the end of the zeros, so the buffer grows by the badge's 8192 bytes.
    put(nick, 0x4000, encode_twiddled(s.badge));
    // The first file's name only begins like the wanted one and holds no picture, so a search that
    // matched prefixes would pick the wrong data.
    return archive({{"spr_name.bin2", std::vector<uint8_t>(300, 1)},
                    {"spr_name.bin", encode_twiddled(s.name)},
                    {"spr_card.bin", card},
                    {"spr_game.bin", game},
                    {"spr_nick_comm.bin", nick}},
                   2);
}

} // namespace cardfix
