// A card record's part of the adapter's saved state: what the game's card
// writer changes during a match, in a fixed little-endian layout.
#include "net/adapter/adapter.h"

#include <algorithm>
#include <cassert>

namespace zk4net {

namespace {

// A title record: versus games, title shown, ninth title, eight levels and
// the 24 title points; the entry's unused byte 11 is left out.
constexpr size_t kTitleSize = 59;

void put32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

uint32_t get32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Packs an entry into kTitleSize bytes by closing the gap at byte 11: bytes 0 to 10 keep their
// places, and byte 12 lands at 11. get_title must open the same gap again.
void put_title(std::vector<unsigned char>& out, const orvex2::CardEntry& e)
{
    out.insert(out.end(), e.begin(), e.begin() + 11);
    out.insert(out.end(), e.begin() + 12, e.end());
}

void get_title(const unsigned char* in, orvex2::CardEntry& e)
{
    // Byte 11 of the entry isn't in the saved state, so it keeps whatever the entry held before
    // the load.
    std::copy(in, in + 11, e.begin());
    // Byte 2 is restored as a flag: any nonzero value comes back as 1.
    e[2] = in[2] != 0;
    std::copy(in + 11, in + kTitleSize, e.begin() + 12);
}

} // namespace

// Appends the fields in a fixed order, which read_card_state repeats with literal offsets. A field
// added, moved or resized here needs the same change there and in kCardStateSize, and a new
// kSnapVersion, since watchers load this state.
void write_card_state(std::vector<unsigned char>& out, const orvex2::Zk4Player& card)
{
    size_t start = out.size();
    put32(out, uint32_t(card.prev_input));
    put32(out, uint32_t(card.repeat));
    out.insert(out.end(), card.last_block.begin(), card.last_block.end());
    out.push_back(card.pending ? 1 : 0);
    out.push_back(card.allowed ? 1 : 0);
    put32(out, uint32_t(card.sent_fighter));
    put32(out, uint32_t(card.title_flag));
    out.insert(out.end(), card.game_record.begin(), card.game_record.end());
    for (const orvex2::CardEntry& e : card.entries)
        put_title(out, e);
    out.push_back(card.renewed ? 1 : 0);
    put32(out, uint32_t(card.renewed_fighter));
    put_title(out, card.renewed_entry);
    for (const orvex2::CardStats& s : card.stats) {
        put32(out, uint32_t(s.wins));
        put32(out, uint32_t(s.losses));
    }
    // The parts add up to 318 bytes before the entries, 16 * 59 = 944 for them, 5 + 59 for the
    // renewed title and 16 * 8 = 128 for the stats: 1454.
    assert(out.size() - start == kCardStateSize);
    (void)start;
}

// Takes no length, so the caller must have kCardStateSize bytes at `in`; Adapter::load checks this
// before it calls. Fields outside the layout, such as `present`, stay as they are.
void read_card_state(const unsigned char* in, orvex2::Zk4Player& card)
{
    card.prev_input = int(get32(in));
    card.repeat = int(get32(in + 4));
    std::copy(in + 8, in + 136, card.last_block.begin());
    card.pending = in[136] != 0;
    card.allowed = in[137] != 0;
    card.sent_fighter = int(get32(in + 138));
    card.title_flag = int(get32(in + 142));
    std::copy(in + 146, in + 318, card.game_record.begin());
    for (int f = 0; f < 16; ++f)
        get_title(in + 318 + kTitleSize * f, card.entries[f]);
    card.renewed = in[1262] != 0;
    card.renewed_fighter = int(get32(in + 1263));
    get_title(in + 1267, card.renewed_entry);
    for (int f = 0; f < 16; ++f) {
        card.stats[f].wins = int(get32(in + 1326 + 8 * f));
        card.stats[f].losses = int(get32(in + 1330 + 8 * f));
    }
}

} // namespace zk4net
