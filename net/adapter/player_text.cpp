// The packed player settings text: written from this side's player, read
// back into the other side's, and the two paired into the game's cards.
#include "customise/share_code.h"
#include "net/adapter/adapter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zk4net {

namespace {

// Writes one side's settings as a single text, reads such a text back and pairs the host's and
// guest's texts into looks and cards. pack_settings puts the name first, then a bar, then
// comma-separated items whose first character tells their kind; unpack_settings splits at the
// commas and picks a reader by that mark. own_text adds the card-text tag, and peer_text learns
// from the other side's text whether it is the long form before it hands both to pair_texts, host
// first.
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int kMaxBase36 = 60466175;  // five digits
// Older peers read at most this much; the long form's items stop at the second.
constexpr size_t kShortLimit = 255;
constexpr size_t kLongLimit = 900;
constexpr size_t kNameChars = 12;
// Wider than what pack_settings writes, so a longer name from another writer is still taken.
constexpr size_t kNameBytesRead = 48;
constexpr size_t kCardNameBytes = 20;
constexpr size_t kTeamBytes = 20;
constexpr size_t kCommentBytes = 24;
constexpr int kMaxEmblem = 174;
constexpr int kRecordCap = 999999;
constexpr int kMaxLevelRead = 30;

// The null character is turned away first, because strchr would find the table's terminator and
// give 36. Capitals are no digits here and give -1.
int digit_of(char c)
{
    const char* p = c ? std::strchr(kDigits, c) : nullptr;
    return p ? int(p - kDigits) : -1;
}

char digit(int v)
{
    return kDigits[std::clamp(v, 0, 35)];
}

std::string without_dashes(std::string code)
{
    code.erase(std::remove(code.begin(), code.end(), '-'), code.end());
    return code;
}

bool look_empty(const orvex2::Zk4Look& look)
{
    // unpack_settings starts every look at this same default, so pack_settings can leave such a
    // look out without losing anything.
    return look == orvex2::Zk4Look{};
}

// The six free colours of a costume, in the order of their colour digits.
uint32_t* costume_a_colours(orvex2::Zk4Look& l, int i)
{
    // Indices 2 to 5 map to rgb[0] to rgb[3]. The pointer lets one mapping serve both reading and
    // writing, and is good only as long as the look it points into.
    return i == 0 ? &l.hair_rgb : i == 1 ? &l.eye_rgb : &l.rgb[i - 2];
}
// Takes 0 to 5 as well; the items number these colours 6 to 11, so a reader subtracts 6 first.
uint32_t* costume_b_colours(orvex2::Zk4Look& l, int i)
{
    return i == 0 ? &l.b_hair_rgb : i == 1 ? &l.b_eye_rgb : &l.b_rgb[i - 2];
}

std::string colour_item(int fighter, int index, uint32_t colour)
{
    // Room for six digits and the terminator; the mask drops the marker in bit 24. The index is a
    // plain offset from '0', so 10 and 11 become ':' and ';': fighter 2, index 11 and colour
    // 0x1FF8000 give "*2;ff8000".
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06x", colour & 0xFFFFFFu);
    return std::string("*") + digit(fighter) + char('0' + index) + hex;
}

// Costume B's look in costume A's places, as its share code carries it.
orvex2::Zk4Look costume_b_look(const orvex2::Zk4Look& l)
{
    orvex2::Zk4Look b;
    std::copy(std::begin(l.b_items), std::end(l.b_items), b.items);
    std::copy(std::begin(l.b_colours), std::end(l.b_colours), b.colours);
    b.hair = l.b_hair;
    b.eyes = l.b_eyes;
    std::copy(std::begin(l.b_rgb), std::end(l.b_rgb), b.rgb);
    b.hair_rgb = l.b_hair_rgb;
    b.eye_rgb = l.b_eye_rgb;
    // zk1 and moves are taken as they stand, and unpack_settings puts them back into the same two
    // fields.
    b.zk1 = l.zk1;
    b.moves = l.moves;
    return b;
}

// Items after the name: separated by ",", each added only while the text
// stays within a limit.
struct ItemWriter {
    // Refers to the caller's string, which must outlive the writer and already end in the bar,
    // since the first item gets no comma.
    std::string& text;
    bool first = true;

    bool fits(const std::string& item, size_t limit) const
    {
        // Counts the comma too: with 250 bytes written, a later item of 4 still fits a limit of
        // 255 and one of 5 does not.
        return text.size() + (first ? 0 : 1) + item.size() <= limit;
    }
    void add(const std::string& item)
    {
        if (!first)
            text += ',';
        text += item;
        first = false;
    }
    // An item that does not fit is left out whole, and a shorter one after it may still get in.
    void add_within(const std::string& item, size_t limit)
    {
        if (fits(item, limit))
            add(item);
    }
};

// Exactly six hexadecimal digits.
bool read_hex6(const std::string& s, uint32_t& value)
{
    if (s.size() != 6)
        return false;
    // Built up in place, so after a false return it may hold part of a number and must not be
    // used.
    value = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return false;
        value = value << 4 | uint32_t(d);
    }
    return true;
}

// This and FreeColour hold items set aside during the parse; they are applied once all ordinary
// looks have been read.
struct CostumeB {
    int fighter;
    orvex2::Zk4Look look;
};
struct FreeColour {
    int fighter;
    int index;
    uint32_t colour;
};

// The caller makes sure of at least two characters. A malformed value leaves its field as it was,
// yet the card still counts as present and the parse does not fail.
void read_card_item(const std::string& item, orvex2::Zk4Player& card)
{
    card.present = 1;
    std::string v = item.substr(2);
    int n = 0;
    switch (item[1]) {
    case 'e':
        if (read_base36(v, n))
            card.emblem = std::clamp(n, 0, kMaxEmblem);
        break;
    case 's':
        if (v.size() == 2 && digit_of(v[0]) >= 0) {
            // The title is sent shifted up by 2 so that -2 to 6 fits one digit: '5' reads as 3,
            // and a digit above 8 is held to 6.
            card.title = std::min(digit_of(v[0]), 8) - 2;
            card.select_preview = v[1] == '1';
        }
        break;
    case 'p':
        if (read_base36(v, n))
            for (int f = 0; f < 16; ++f)
                card.stats[f].rank_up = (n >> f) & 1;
        break;
    // Decoding comes before the cut, so the limit counts real bytes and not the escapes that stand
    // for them.
    case 'n': card.name = percent_decode(v).substr(0, kCardNameBytes); break;
    case 't': card.team = percent_decode(v).substr(0, kTeamBytes); break;
    case 'c': card.comment = percent_decode(v).substr(0, kCommentBytes); break;
    case 'l': {
        // One digit for the fighter, eight values and a flag: "0123456701" gives fighter 0, e[3]
        // to e[10] as 1 2 3 4 5 6 7 0, and e[2] set.
        int f = v.size() == 10 ? digit_of(v[0]) : -1;
        if (f < 0 || f > 15)
            break;
        orvex2::CardEntry& e = card.entries[f];
        for (int k = 0; k < 8; ++k)
            e[3 + k] = uint8_t(std::clamp(v[1 + k] - '0', 0, 7));
        e[2] = v[9] == '1';
        break;
    }
    default: break;
    }
}

// Reads mark, fighter, level, wins, a dot and losses: "#3a1s.c" is fighter 3, level 10, 64 wins
// and 12 losses. A malformed item is passed over, and a second one for the same fighter replaces
// the first.
void read_record_item(const std::string& item, FighterRecord ranks[16])
{
    size_t dot = item.find('.');
    if (dot == std::string::npos || dot < 4)
        return;
    int f = digit_of(item[1]);
    int level = digit_of(item[2]);
    int wins = 0, losses = 0;
    if (f < 0 || f > 15 || level < 0 || !read_base36(item.substr(3, dot - 3), wins) ||
        !read_base36(item.substr(dot + 1), losses))
        return;
    ranks[f] = {std::min(level, kMaxLevelRead), std::min(wins, kRecordCap), std::min(losses, kRecordCap)};
}

} // namespace

std::string base36(int value)
{
    // Negative values become 0, and the loop runs at least once so that 0 gives "0". For 64 the
    // remainder 28 writes 's' and then 1 goes in front: "1s".
    int v = std::clamp(value, 0, kMaxBase36);
    std::string out;
    do {
        out.insert(out.begin(), kDigits[v % 36]);
        v /= 36;
    } while (v);
    return out;
}

bool read_base36(const std::string& text, int& value)
{
    // Five digits reach at most 60466175, so the sum below cannot overflow an int. The output is
    // written only on success.
    if (text.empty() || text.size() > 5)
        return false;
    int v = 0;
    for (char c : text) {
        int d = digit_of(c);
        if (d < 0)
            return false;
        v = v * 36 + d;
    }
    value = v;
    return true;
}

std::string percent_encode(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        // A comma would end the item and a percent sign would start an escape, so "a,b" becomes
        // "a%2Cb". The unsigned loop variable keeps bytes above 127 at two digits.
        if (c == ',' || c == '|' || c == '%' || c == '~' || c < 32 || c > 126) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string percent_decode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // A percent sign with fewer than two characters after it is copied as it is.
        if (text[i] == '%' && text.size() - i >= 3) {
            // As strtol reads them: it stops at the first character that is
            // no hexadecimal digit, so "%zz" gives the byte 0.
            char pair[3] = {text[i + 1], text[i + 2], 0};
            out += char(std::strtol(pair, nullptr, 16) & 0xFF);
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string pack_settings(const std::string& name, const orvex2::Zk4Look looks[16], const FighterRecord ranks[16],
                          unsigned shape, const orvex2::Zk4Player& card)
{
    std::string text;
    size_t taken = 0;
    // Dropped characters do not count towards the 12. Without the bar and comma among them, the
    // first bar in the text is sure to be the one that ends the name.
    for (size_t i = 0; i < name.size() && taken < kNameChars; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '|' || c == ',' || c < 32 || c > 126)
            continue;
        text += char(c);
        ++taken;
    }
    text += '|';
    ItemWriter items{text};

    if (shape < 36)
        items.add(std::string("!") + digit(int(shape)));
    for (int f = 0; f < 16; ++f)
        if (!look_empty(looks[f]))
            items.add(without_dashes(encode_look_code(f, looks[f])));
    for (int f = 0; f < 16; ++f) {
        const FighterRecord& r = ranks[f];
        // The cast turns a negative level into a huge number, so one test covers both ends.
        // Fighters without games are left out and read back as zeros.
        if (uint32_t(r.level) > 35 || int64_t(r.wins) + r.losses <= 0)
            continue;
        std::string item = std::string("#") + digit(f) + digit(r.level) + base36(r.wins) + "." + base36(r.losses);
        // Stops at the first record that does not fit, so records are cut off in fighter order and
        // never picked by length.
        if (!items.fits(item, kShortLimit))
            break;
        items.add(item);
    }

    items.add_within("~1", kLongLimit);
    if (card.present) {
        items.add_within("@e" + base36(std::clamp(card.emblem, 0, kMaxEmblem)), kLongLimit);
        items.add_within(std::string("@s") + digit(std::clamp(card.title + 2, 0, 8)) + (card.select_preview ? "1" : "0"),
                         kLongLimit);
        int near = 0;
        // One bit per fighter: 0 and 2 give 5, written "@p5". All sixteen make 65535, well inside
        // what base36 can write.
        for (int f = 0; f < 16; ++f)
            if (card.stats[f].rank_up)
                near |= 1 << f;
        items.add_within("@p" + base36(near), kLongLimit);
        // Cut before encoding, so the cut cannot fall inside an escape; the encoded text may be up
        // to three times as long.
        if (!card.name.empty())
            items.add_within("@n" + percent_encode(card.name.substr(0, kCardNameBytes)), kLongLimit);
        if (!card.team.empty())
            items.add_within("@t" + percent_encode(card.team.substr(0, kTeamBytes)), kLongLimit);
        if (!card.comment.empty())
            items.add_within("@c" + percent_encode(card.comment.substr(0, kCommentBytes)), kLongLimit);
        for (int f = 0; f < 16; ++f) {
            const orvex2::CardEntry& e = card.entries[f];
            bool any = e[2] != 0;
            std::string item = std::string("@l") + digit(f);
            for (int k = 0; k < 8; ++k) {
                any = any || e[3 + k] != 0;
                item += char('0' + std::min<int>(e[3 + k], 9));
            }
            item += char('0' + std::min<int>(e[2], 9));
            if (any)
                items.add_within(item, kLongLimit);
        }
    }
    for (int f = 0; f < 16; ++f) {
        orvex2::Zk4Look look = looks[f];
        // Zero means no free colour. Black read by unpack_settings is held as 0x1000000, so it is
        // not zero and is written out as 000000.
        for (int i = 0; i < 6; ++i)
            if (uint32_t c = *costume_a_colours(look, i))
                items.add_within(colour_item(f, i, c), kLongLimit);
    }
    for (int f = 0; f < 16; ++f) {
        orvex2::Zk4Look look = looks[f];
        if (!look.own_b)
            continue;
        // If this item does not fit but some of its colours do, the reader drops those colours,
        // because own_b is never set there.
        items.add_within("%" + without_dashes(encode_look_code(f, costume_b_look(look))), kLongLimit);
        for (int i = 0; i < 6; ++i)
            if (uint32_t c = *costume_b_colours(look, i))
                items.add_within(colour_item(f, 6 + i, c), kLongLimit);
    }
    return text;
}

// Clears all outputs first, then reads on past an item it cannot understand, so a false return
// still leaves everything that could be read.
bool unpack_settings(const std::string& text, std::string& name, orvex2::Zk4Look looks[16], FighterRecord ranks[16],
                     int* shape, orvex2::Zk4Player& card, bool* long_form, bool colours)
{
    name.clear();
    for (int f = 0; f < 16; ++f) {
        looks[f] = orvex2::Zk4Look{};
        ranks[f] = {0, 0, 0};
    }
    if (shape)
        *shape = -1;
    card = orvex2::Zk4Player{};
    if (long_form)
        *long_form = false;

    size_t bar = text.find('|');
    // With no bar only the empty text counts as good, and the outputs stay at their defaults.
    if (bar == std::string::npos)
        return text.empty();
    // Cut to the byte limit, never inside a UTF-8 sequence.
    size_t n = std::min(bar, kNameBytesRead);
    // Steps back while the first byte cut off is a continuation byte. With a three-byte character
    // at 47 to 49, the cut moves from 48 to 47 and the character is dropped whole.
    while (n > 0 && n < bar && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    name = text.substr(0, n);
    if (bar + 1 == text.size())
        return true;

    bool ok = true;
    std::vector<CostumeB> costumes_b;
    std::vector<FreeColour> free_colours;
    size_t from = bar + 1;
    for (;;) {
        size_t comma = text.find(',', from);
        std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        int fighter = 0;
        orvex2::Zk4Look look;
        // Marked items are tried first and a bare look code last. The '^' item is accepted but not
        // read here; card_text_tag finds it on its own.
        if (item == "~1") {
            if (long_form)
                *long_form = true;
        } else if (item.size() == 2 && item[0] == '^') {
        } else if (item.size() == 2 && item[0] == '!') {
            if (shape)
                *shape = digit_of(item[1]);
        } else if (item.size() >= 2 && item[0] == '%') {
            if (decode_look_code(item.substr(1), fighter, look))
                costumes_b.push_back({fighter, look});
            else
                ok = false;
        } else if (item.size() >= 2 && item[0] == '@') {
            read_card_item(item, card);
        } else if (item.size() == 9 && item[0] == '*') {
            int f = digit_of(item[1]);
            // Unsigned, so a character below '0' wraps to a large number and fails the test
            // against 12.
            unsigned index = unsigned(static_cast<unsigned char>(item[2])) - '0';
            uint32_t c = 0;
            // Bit 24 marks the colour as set, which keeps a chosen black apart from no colour.
            // With colours off the item is skipped and is no error.
            if (colours && f >= 0 && f < 16 && index < 12 && read_hex6(item.substr(3), c))
                free_colours.push_back({f, int(index), c + 0x1000000u});
        } else if (!item.empty() && item[0] == '#') {
            read_record_item(item, ranks);
        } else if (decode_look_code(item, fighter, look)) {
            looks[fighter] = look;
        } else {
            ok = false;
        }
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }

    // Waits until the loop is done, since an ordinary look item replaces the fighter's whole look
    // and would wipe out costume B if it came later.
    for (const CostumeB& b : costumes_b) {
        orvex2::Zk4Look& l = looks[b.fighter];
        std::copy(std::begin(b.look.items), std::end(b.look.items), l.b_items);
        std::copy(std::begin(b.look.colours), std::end(b.look.colours), l.b_colours);
        l.b_hair = b.look.hair;
        l.b_eyes = b.look.eyes;
        std::copy(std::begin(b.look.rgb), std::end(b.look.rgb), l.b_rgb);
        l.b_hair_rgb = b.look.hair_rgb;
        l.b_eye_rgb = b.look.eye_rgb;
        l.zk1 = b.look.zk1;
        l.moves = b.look.moves;
        l.own_b = 1;
    }
    // Comes after costume B, whose copy would overwrite these colours and whose own_b decides
    // whether indices 6 to 11 are used at all.
    for (const FreeColour& c : free_colours) {
        orvex2::Zk4Look& l = looks[c.fighter];
        if (c.index < 6)
            *costume_a_colours(l, c.index) = c.colour;
        else if (l.own_b)
            *costume_b_colours(l, c.index - 6) = c.colour;
    }
    return ok;
}

int32_t card_text_tag(const std::string& text)
{
    size_t bar = text.find('|');
    if (bar == std::string::npos)
        return -1;
    for (size_t q = text.find('^', bar); q != std::string::npos; q = text.find('^', q + 1)) {
        // A '^' counts only at the start of an item. The search begins at the bar, so one in the
        // name is not seen and q - 1 is always a valid place.
        char before = text[q - 1];
        if ((before == '|' || before == ',') && q + 1 < text.size())
            return digit_of(text[q + 1]);
    }
    return -1;
}

std::string Adapter::own_text()
{
    std::string text = pack_settings(own_name, own_looks, own_ranks, unsigned(shape), own_card);
    // Values 0 to 30 become tags 1 to 31, so the tag is always a single digit and 0 is left for
    // off.
    int tag = card_text_on ? std::clamp(card_text_value, 0, 30) + 1 : 0;
    if (text.back() != '|')
        text += ',';
    return text + '^' + digit(tag);
}

void Adapter::peer_text(const std::string& text)
{
    bool long_form = false;
    unpack_settings(text, peer_name, peer_looks, peer_ranks, &peer_shape, peer_card, &long_form, false);
    peer_extended = long_form;
    peer_tag = card_text_tag(text);
    // The text already sent is preferred, so that this side pairs what the peer was given even if
    // the settings have changed since.
    std::string own = sent_text.empty() ? own_text() : sent_text;
    if (!peer_extended && own.size() >= kShortLimit + 1)
        own.resize(kShortLimit);
    std::string other = text.substr(0, kLongLimit);
    texts_applied = 0;
    // The host's text goes first on either machine, so side 0 means the same player on both.
    if (is_host)
        pair_texts(own, other, peer_extended);
    else
        pair_texts(other, own, peer_extended);
}

bool Adapter::pair_texts(const std::string& host_text, const std::string& guest_text, bool long_form)
{
    side_texts[0] = host_text;
    side_texts[1] = guest_text;
    for (int i = 0; i < 2; ++i) {
        std::string name;
        FighterRecord ranks[16];
        orvex2::Zk4Player card;
        unpack_settings(side_texts[i], name, side_looks[i], ranks, nullptr, card, nullptr, long_form);
        int best = 0;
        // Starting below zero lets fighter 0 win when there are no records at all; on equal games
        // the lower fighter stays.
        int64_t best_games = -1;
        for (int f = 0; f < 16; ++f) {
            card.stats[f].rank = std::max(ranks[f].level, 0);
            card.stats[f].wins = ranks[f].wins;
            card.stats[f].losses = ranks[f].losses;
            int64_t games = int64_t(ranks[f].wins) + ranks[f].losses;
            if (games > best_games) {
                best_games = games;
                best = f;
            }
        }
        card.fighter = best;
        side_cards[i] = card;
    }
    extended = long_form;
    // A short text has no card, so cards need the long form and at least one side that sent one.
    cards_live = long_form && (side_cards[0].present || side_cards[1].present);
    return long_form;
}

} // namespace zk4net
