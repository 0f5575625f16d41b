// Look share codes.
#include "customise/share_code.h"

#include <cassert>
#include <cstdint>

namespace {

using Bits = unsigned __int128;

// No I, L, O or U, so that a typed code can't mix them up with digits.
constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// The fighters' two-letter tags, by fighter number. Any sixteen distinct
// pairs work; codes pass between two programs only when their tables agree.
constexpr char kTags[16][3] = {"FA", "FB", "FC", "FD", "FE", "FF", "FG", "FH",
                               "FJ", "FK", "FM", "FN", "FP", "FQ", "FR", "FS"};

struct Form {
    int chars;       // code characters, check included
    int item_bits;
    int colour_bits;
    int mark;
};
constexpr Form kShort{12, 7, 4, 1};
constexpr Form kLong{16, 8, 5, 2};

int digit_value(char c)
{
    for (int i = 0; i < 32; ++i)
        if (kAlphabet[i] == c)
            return i;
    return -1;
}

// The check over the data characters (all but the last two), seeded by the
// fighter so that a code can't be moved to another fighter by its tag.
unsigned check_of(int fighter, Bits data, int data_chars)
{
    uint32_t h = (static_cast<uint32_t>(fighter) * 40503u) ^ 0x2F3u;
    for (int i = 0; i < data_chars; ++i) {
        unsigned group = static_cast<unsigned>(data >> (5 * i)) & 31u;  // the last character first
        h = (h * 31u + group + 7u) & 0xFFFFFu;
    }
    return (h ^ (h >> 10)) & 0x3FFu;
}

bool fits_short(const orvex2::Zk4Look& look)
{
    if (look.zk1 || look.moves)
        return false;
    for (int i = 0; i < 4; ++i)
        if (look.items[i] >= 128 || look.colours[i] > 15)
            return false;
    return true;
}

bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

} // namespace

std::string encode_look_code(int fighter, const orvex2::Zk4Look& look)
{
    assert(fighter >= 0 && fighter < 16);
    const Form& form = fits_short(look) ? kShort : kLong;
    Bits data = static_cast<Bits>(form.mark);
    auto put = [&](unsigned value, int width) { data = data << width | (value & ((1u << width) - 1)); };
    for (uint8_t item : look.items)
        put(item, form.item_bits);
    for (uint8_t colour : look.colours)
        put(colour, form.colour_bits);
    put(look.hair, 2);
    put(look.eyes, 2);
    if (&form == &kLong) {
        put(look.zk1, 1);
        put(look.moves, 2);
        data <<= 9;
    }
    int data_chars = form.chars - 2;
    Bits all = data << 10 | check_of(fighter & 15, data, data_chars);

    std::string out = kTags[fighter & 15];
    for (int i = 0; i < form.chars; ++i) {
        if (i % 4 == 0)
            out += '-';
        out += kAlphabet[static_cast<unsigned>(all >> (5 * (form.chars - 1 - i))) & 31u];
    }
    return out;
}

bool decode_look_code(const std::string& text, int& fighter, orvex2::Zk4Look& look)
{
    std::string cleaned;
    for (char c : text) {
        c = upper(c);
        if (c == 'I' || c == 'L')
            c = '1';
        else if (c == 'O')
            c = '0';
        if (is_letter(c) || (c >= '0' && c <= '9'))
            cleaned += c;
    }
    if (cleaned.size() != 14 && cleaned.size() != 18)
        return false;
    const Form& form = cleaned.size() == 14 ? kShort : kLong;

    char tag[2];
    int letters = 0;
    for (char c : text)
        if (letters < 2 && is_letter(c))
            tag[letters++] = upper(c);
    if (letters < 2)
        return false;
    int who = -1;
    for (int i = 0; i < 16; ++i)
        if (kTags[i][0] == tag[0] && kTags[i][1] == tag[1])
            who = i;
    if (who < 0)
        return false;

    Bits all = 0;
    for (size_t i = 2; i < cleaned.size(); ++i) {
        int v = digit_value(cleaned[i]);
        if (v < 0)
            return false;
        all = all << 5 | static_cast<unsigned>(v);
    }
    Bits data = all >> 10;
    if (check_of(who, data, form.chars - 2) != (static_cast<unsigned>(all) & 0x3FFu))
        return false;

    int data_bits = 5 * (form.chars - 2);
    if (static_cast<int>(data >> (data_bits - 2)) != form.mark)
        return false;
    int at = data_bits - 2;
    auto take = [&](int width) {
        at -= width;
        return static_cast<uint8_t>(static_cast<unsigned>(data >> at) & ((1u << width) - 1));
    };
    orvex2::Zk4Look out;
    for (uint8_t& item : out.items)
        item = take(form.item_bits);
    for (uint8_t& colour : out.colours)
        colour = take(form.colour_bits);
    out.hair = take(2);
    out.eyes = take(2);
    if (&form == &kLong) {
        out.zk1 = take(1);
        out.moves = take(2);
    }
    if (out.hair == 3)
        return false;
    // One code per look and fighter: a long code for a look that the short
    // form carries is refused.
    if (&form == &kLong && fits_short(out))
        return false;
    fighter = who;
    look = out;
    return true;
}
