// What start-up reads of the players' progress (unlocks.ini), and the rule
// that the two sides don't start on the same profile.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The Halvane edition's title counters of one profile and fighter.
struct TitleFields {
    std::uint8_t versus_games = 0;
    std::uint8_t shown = 1;  // 1 the highest
    std::uint8_t ninth = 0;
    std::array<std::uint8_t, 8> levels{};     // 0..7 each
    std::array<std::uint16_t, 24> counts{};
};

struct FighterProgress {
    std::int32_t rank_points = 0;
    std::int32_t wins = 0;
    std::int32_t losses = 0;
    // Item n is bit n % 32 of word n / 32.
    std::array<std::uint32_t, 8> items{};
    TitleFields titles;

    bool has_item(int n) const { return items[n / 32] >> (n % 32) & 1; }
};

// 4 profiles x 16 fighters.
using ProgressTable = std::array<std::array<FighterProgress, 16>, 4>;

// Fills the table from unlocks.ini over the start values; a missing file or a
// malformed line leaves the entries as they are.
void read_unlocks(const std::string& path, ProgressTable& table);

// When both sides hold the same profile and both have cards, side 2 moves to
// the next profile; true when it moved (looks.ini keeps the choices).
bool separate_side_profiles(std::array<int, 2>& choices, bool no_card_p1, bool no_card_p2);
