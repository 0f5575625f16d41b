// The Halvane card's exchange with the game's card record, the renewal of
// its per-fighter entry after a match, and the fixed patches made while
// cards are served.
#include "board/board.h"
#include "game/cards.h"
#include "game/edition.h"
#include "game/game_ram.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orvex2 {

using game_ram::read16;
using game_ram::read32;
using game_ram::read8;

namespace {

// Fills the game's per-side card record when the game asks for it, keeps what the game writes
// back, and adds that result to the entry of the fighter that was sent. card_exchange steers this
// by the record's flags word and renew_card does the adding. They share pending, allowed,
// sent_owner, sent_fighter and title_flag in the player, so a renewal needs a fill before it.
// halvane_card_patches stands apart: it changes fixed words only where it finds the contents it
// expects.
constexpr uint32_t kCardRecords = 0x4313C4;
constexpr uint32_t kCardRecordSize = 172;
constexpr uint32_t kFlags = 100;
constexpr uint32_t kRenewalsAllowed = 0x4313B0;

// Flags word: bit 1 the game asks for the card's data, bit 2 it has written
// its record, bit 4 the match counts as flagged.
constexpr uint32_t kAsked = 2;
constexpr uint32_t kWritten = 4;
constexpr uint32_t kFlagged = 0x10;

// The caller works out the guard from what memory holds now, so a mismatch leaves memory alone,
// and a patched word no longer passes its own guard on the next call.
void patch16_if(Board& board, uint32_t at, bool guard, uint16_t value)
{
    if (guard)
        game_ram::write16(board, at, value);
}

} // namespace

void halvane_card_patches(Board& board, const Zk4Player players[2], bool renew_shown)
{
    uint16_t a = read16(board, 0x03BACE);
    patch16_if(board, 0x03BACE, (a == 0xE109 || a == 0xE103) && read16(board, 0x03BAD0) == 0x3917, 0xE1FF);
    uint16_t b = read16(board, 0x03BAD6);
    patch16_if(board, 0x03BAD6, (b == 0xE103 || b == 0xE109) && read16(board, 0x03BAD8) == 0x3917, 0xE1FF);
    uint16_t c = read16(board, 0x03BB52);
    patch16_if(board, 0x03BB52, c == 999 || c == 9999, 0x7FFF);
    if (read32(board, 0x28F980) == std::bit_cast<uint32_t>(148.0f))
        game_ram::write32(board, 0x28F980, std::bit_cast<uint32_t>(136.0f));

    const Edition& ed = edition(EditionKind::zk4halvn);
    for (int side = 0; side < 2; ++side) {
        const Zk4Player& p = players[side];
        uint32_t at = fighter_record(ed, side) + 18;
        if (!p.present || read16(board, at) == 0)
            continue;
        int64_t sum = 0;
        for (const CardStats& s : p.stats)
            sum += std::max<int32_t>(s.wins, 0) + std::max<int32_t>(s.losses, 0);
        // Never 0, because a zero here would make the test above skip this side from then on. 40
        // wins and 25 losses over all fighters give 65, an empty history gives 1.
        game_ram::write16(board, at, static_cast<uint16_t>(std::clamp<int64_t>(sum, 1, 32767)));
    }

    patch16_if(board, 0x04AA28, read32(board, 0x04AA28) == 0x0009A1E6, 0xA10E);
    if (renew_shown)
        return;
    patch16_if(board, 0x082EC4,
               read32(board, 0x082EC0) == 0xD1186483 && read16(board, 0x082EC4) == 0x410B &&
                   read32(board, 0x082F24) == 0x0C084AA0,
               0x0009);
    patch16_if(board, 0x04A0C6,
               read16(board, 0x04A0C4) == 0x6211 && read16(board, 0x04A0C6) == 0xE109 &&
                   read16(board, 0x04A0C8) == 0x3217 && read16(board, 0x04A0CA) == 0x8919,
               0xE1FF);
}

void renew_card(Zk4Player& p)
{
    if (!p.pending)
        return;
    // Cleared before the checks, so one fill gives at most one renewal and a refused result is
    // dropped, not kept for later.
    p.pending = 0;
    if (!p.allowed || p.owner != p.sent_owner || p.sent_fighter < 0 || p.sent_fighter > 15)
        return;
    const CardEntry& e = p.entries[p.sent_fighter];
    const std::array<uint8_t, 172>& g = p.game_record;
    uint32_t flags = g[kFlags] | (g[kFlags + 1] << 8) | (g[kFlags + 2] << 16) | (uint32_t(g[kFlags + 3]) << 24);
    // Built in a copy, because the title test below still compares with the entry as it was.
    CardEntry n = e;
    n[0] = static_cast<uint8_t>(std::min(e[0] + 1, 255));
    n[2] = e[2] || (flags & kFlagged) ? 1 : 0;
    std::copy(g.begin() + 3, g.begin() + 11, n.begin() + 3);
    // The title mark the exchange gave is the game's to show, not the card's.
    if (p.title_flag >= 0 && p.title_flag <= 7 && e[3 + p.title_flag] == 0 && n[3 + p.title_flag] == 1)
        n[3 + p.title_flag] = 0;
    // Adds 24 one-byte counts, g[27] to g[50], to the low-byte-first 16-bit totals from n[12] on.
    // They stop at 65535 and do not wrap: 65530 plus 9 gives 65535.
    for (int k = 0; k < 24; ++k) {
        uint32_t at = 12 + 2 * k;
        uint32_t v = n[at] | (n[at + 1] << 8);
        v = std::min<uint32_t>(v + g[27 + k], 65535);
        n[at] = static_cast<uint8_t>(v);
        n[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    p.entries[p.sent_fighter] = n;
    p.renewed = 1;
    p.renewed_fighter = p.sent_fighter;
    p.renewed_entry = n;
}

// Meant to be called again and again. Asked but not written fills the record, written captures it,
// and neither bit set hands the last capture to renew_card.
void card_exchange(Board& board, const Edition& ed, Zk4Player& p, int side)
{
    uint32_t at = kCardRecords + kCardRecordSize * side;
    if (!game_ram::inside(board, at, kCardRecordSize))
        return;
    std::array<uint8_t, 172> r;
    std::memcpy(r.data(), board.system_ram.data() + at, r.size());
    uint32_t flags = read32(board, at + kFlags);

    if ((flags & (kAsked | kWritten)) == kAsked) {
        // A result still waiting goes in first: the fill overwrites sent_owner and sent_fighter,
        // and the entry read below must already include it.
        renew_card(p);
        int f = read8(board, fighter_record(ed, side) + 3) & 15;
        const CardEntry& e = p.entries[f];
        std::array<uint8_t, 172> b = r;
        b[0] = e[0];
        b[1] = 0x01;
        b[2] = 0xFF;
        std::copy(e.begin() + 3, e.begin() + 11, b.begin() + 3);
        for (int k = 0; k < 4; ++k)
            b[11 + k] = e[3 + k] & 3;
        b[15] = e[7] & 3;
        b[16] = e[8] & 3;
        b[17] = e[9] & 3;
        std::copy(e.begin() + 12, e.end(), b.begin() + 52);
        // The most chosen option, the first of equal counts.
        int best = -1;
        for (int k = 0; k < 8; ++k)
            if (e[3 + k] != 0 && (best < 0 || e[3 + k] > e[3 + best]))
                best = k;
        if (best >= 0)
            b[2] = static_cast<uint8_t>(best);
        // Both values contain kWritten, so once filled the record falls to the capture branch and
        // is not filled again; 0x15 adds kFlagged.
        uint32_t x = 0x05;
        if (e[2]) {
            b[2] = 8;
            x = 0x15;
        }
        p.title_flag = -1;
        if (p.title == -2) {
            b[1] = 0x00;
            b[2] = 0xFF;
        } else if (p.title >= 0 && p.title <= 6) {
            // With title 3 and e[6] at 0, b[6] and b[14] become 1 and title_flag becomes 3, which
            // lets renew_card take the mark out again.
            if (e[3 + p.title] == 0) {
                p.title_flag = p.title;
                b[3 + p.title] = 1;
                b[11 + p.title] = 1;
            }
            b[1] = 2;
            b[2] = static_cast<uint8_t>(p.title);
        }
        uint32_t nf = flags | x;
        for (int k = 0; k < 4; ++k)
            b[kFlags + k] = static_cast<uint8_t>(nf >> (8 * k));
        game_ram::write_bytes(board, at, b.data(), b.size());
        p.sent_owner = p.owner;
        p.sent_fighter = f;
        p.pending = 1;
        p.allowed = 0;
    } else if (flags & kWritten) {
        p.game_record = r;
        // One call that sees this byte nonzero while the record is written is enough; allowed then
        // holds until the next fill clears it.
        if (read8(board, kRenewalsAllowed) != 0)
            p.allowed = 1;
    } else if (!(flags & kAsked)) {
        renew_card(p);
    }
}

} // namespace orvex2
