// The boss select on the fighter select screen: the first game and the
// Zamirel edition swap the boss out of its hidden slot 0; the Halvane
// edition stands the boss in for a slot and sets the side's chosen fighter.
#include "game/boss_select.h"

#include "board/board.h"
#include "game/edition.h"
#include "game/game_ram.h"

#include <cstring>

namespace orvex2 {

using game_ram::read32;
using game_ram::read8;

namespace {

// Puts the boss into the slot under a cursor by rewriting the select table in the game's RAM, and
// undoes it later. swap_select trades fighter numbers with slot 0 and works out the present state
// from the table on each call. halvane_select keeps its state in the slot: byte 2 holds the
// replaced fighter plus one, byte 3 a bit for each side using the boss. Both write nothing unless
// slot 0's name text matches.
constexpr int kBoss = 13;
constexpr int kSlots = 18;
constexpr uint32_t kSlotSize = 12;

constexpr uint32_t kModeWord = 0x243148;
constexpr uint32_t kSelectFlag = 0x29928C;

struct Select {
    uint32_t table, cursors;
    uint32_t slot(int s) const { return table + kSlotSize * s; }
};

bool holds_buttons(const Board& board, int side)
{
    return (board.lurrow.input[side] & kBossButtons) != 0;
}

// Slot 0's word at byte 4 points at a name text, which tells the table is
// the one meant.
bool names(const Board& board, const Select& sel, const char (&name)[6])
{
    // The mask turns the stored address into an offset in system RAM, 0x8C010000 into 0x10000. The
    // range check must come before the compare reads six bytes there.
    uint32_t at = read32(board, sel.slot(0) + 4) & 0x1FFFFFF;
    return game_ram::inside(board, at, 6) && std::memcmp(board.system_ram.data() + at, name, 6) == 0;
}

// Only the fighter number at byte 1 moves. Slot 0 keeps its name pointer, so the check in
// swap_select still holds while the boss stands elsewhere.
void swap_fighters(Board& board, uint32_t a, uint32_t b)
{
    uint8_t fa = read8(board, a + 1), fb = read8(board, b + 1);
    game_ram::write8(board, a + 1, fb);
    game_ram::write8(board, b + 1, fa);
}

void swap_select(Board& board, const Select& sel, unsigned flags)
{
    if (read8(board, sel.slot(0)) != 0 || !names(board, sel, placeholder::kBossName))
        return;
    int g = 0;
    for (int s = 1; s < kSlots && !g; ++s)
        if (read8(board, sel.slot(s)) == 1 && read8(board, sel.slot(s) + 1) == kBoss)
            g = s;
    // The slot wanted now, 0 for none. When both sides qualify, the first side's slot wins.
    int h = 0;
    for (int side = 0; side < 2 && !h; ++side) {
        int c = read8(board, sel.cursors + side);
        if ((flags >> side & 1) && holds_buttons(board, side) && c >= 1 && c < kSlots && read8(board, sel.slot(c)) == 1)
            h = c;
    }
    if (h == g)
        return;
    // The old swap is undone before the new one. With the boss in slot 5 and the cursor now on 7,
    // slot 5 first gets its fighter back, then 7 lends its own to slot 0; the other order would
    // mix up the fighters.
    if (g)
        swap_fighters(board, sel.slot(0), sel.slot(g));
    if (h)
        swap_fighters(board, sel.slot(0), sel.slot(h));
}

void put_back(Board& board, uint32_t slot)
{
    game_ram::write8(board, slot + 1, static_cast<uint8_t>(read8(board, slot + 2) - 1));
    game_ram::write8(board, slot + 2, 0);
    game_ram::write8(board, slot + 3, 0);
}

bool stood_in(const Board& board, uint32_t slot)
{
    return read8(board, slot) == 1 && read8(board, slot + 2) != 0;
}

void halvane_select(Board& board, const Edition& ed, const Select& sel, unsigned flags)
{
    if (!names(board, sel, placeholder::kFirstFighterName))
        return;
    uint8_t m = read8(board, kModeWord);
    if (m != 3 && m != 4) {
        for (int s = 0; s < kSlots; ++s)
            if (stood_in(board, sel.slot(s)))
                put_back(board, sel.slot(s));
        return;
    }
    auto chosen_at = [&](int side) { return ed.side_choice_table + 4u * side; };
    if (m == 3 && read8(board, kSelectFlag) == 1) {
        for (int side = 0; side < 2; ++side) {
            int c = read8(board, sel.cursors + side);
            if (!(flags >> side & 1) || !holds_buttons(board, side) || c >= kSlots || read8(board, sel.slot(c)) != 1)
                continue;
            uint32_t slot = sel.slot(c);
            int f = read8(board, slot + 1);
            uint32_t chosen = read32(board, chosen_at(side));
            uint8_t bit = static_cast<uint8_t>(1 << side);
            if (f == kBoss && read8(board, slot + 2) != 0) {
                game_ram::write8(board, slot + 3, static_cast<uint8_t>(read8(board, slot + 3) | bit));
            } else if (f != kBoss && chosen == static_cast<uint32_t>(f)) {
                game_ram::write8(board, slot + 1, kBoss);
                game_ram::write8(board, slot + 2, static_cast<uint8_t>(f + 1));
                game_ram::write8(board, slot + 3, static_cast<uint8_t>(read8(board, slot + 3) | bit));
            } else {
                continue;
            }
            game_ram::write32(board, chosen_at(side), kBoss);
        }
        for (int s = 0; s < kSlots; ++s) {
            uint32_t slot = sel.slot(s);
            if (!stood_in(board, slot))
                continue;
            // A side's bit lasts until its cursor leaves the slot; letting go of the buttons does
            // not clear it. From 3, the first side leaving gives 2, and the second leaving gives 0
            // and puts the fighter back.
            uint8_t sides = read8(board, slot + 3);
            uint8_t kept = sides;
            for (int side = 0; side < 2; ++side)
                if (read8(board, sel.cursors + side) != s)
                    kept &= static_cast<uint8_t>(~(1 << side));
            if (kept == 0)
                put_back(board, slot);
            else if (kept != sides)
                game_ram::write8(board, slot + 3, kept);
        }
    }
    for (int side = 0; side < 2; ++side) {
        int c = read8(board, sel.cursors + side);
        if (c >= kSlots)
            continue;
        uint32_t slot = sel.slot(c);
        // A side on a stood-in slot without its own bit gets the replaced fighter instead of the
        // boss, so one player's buttons do not choose for the other.
        if (stood_in(board, slot) && !(read8(board, slot + 3) >> side & 1) && read32(board, chosen_at(side)) == kBoss)
            game_ram::write32(board, chosen_at(side), static_cast<uint32_t>(read8(board, slot + 2) - 1));
    }
}

} // namespace

void ferrith_select(Board& board, unsigned flags)
{
    const Edition* ed = edition_of(board);
    Select sel;
    if (!ed || !select_addresses(board, sel.table, sel.cursors))
        return;
    if (ed->kind == EditionKind::zk4halvn)
        halvane_select(board, *ed, sel, flags);
    else
        swap_select(board, sel, flags);
}

} // namespace orvex2
