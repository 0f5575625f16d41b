// The players' membership cards: the front end plays the card reader of the
// two disc editions that read cards, builds each side's card block, keeps the
// game's copies of card values in line, and (Halvane) renews the card after
// a match.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvex2 {

class Board;
struct Edition;

struct CardStats {
    int32_t rank = 0;    // 0-30
    int32_t wins = 0;
    int32_t losses = 0;
    uint8_t rank_up = 0;  // one more win raises the rank
};

// A fighter's title data in the Halvane card's per-fighter entry: byte 0
// the versus games, 1 the title-shown mark, 2 the ninth title, 3-10 the
// eight title levels, 11 unused, 12-59 the 24 title points (16-bit words).
using CardEntry = std::array<uint8_t, 60>;

// A new card's entry: nothing played, the title shown.
inline constexpr CardEntry kNewCardEntry = [] {
    CardEntry e{};
    e[1] = 1;
    return e;
}();

// One side's card. The front end fills the first group from the profile; the
// card writing keeps the second group for itself between calls, and the
// front end carries it over when it refreshes the record. Online play sends
// the first group to the other side and saves the second with the game's
// state; the notes name each field as the online code knows it.
struct Zk4Player {
    uint8_t present = 0;  // valid: the card is shown
    std::string name;
    std::string team;
    std::string comment;
    int emblem = 0;
    int fighter = 0;             // most played: the fighter shown on the card
    uint8_t select_preview = 0;  // card flag: the card follows the select cursor
    std::array<CardStats, 16> stats{};
    std::array<CardEntry, 16> entries = [] {  // title data per fighter
        std::array<CardEntry, 16> a;
        a.fill(kNewCardEntry);
        return a;
    }();
    int title = -1;               // -1 the game's choice, -2 none shown, else 0-6
    uint8_t renewed = 0;          // set with a new entry for the profile
    int renewed_fighter = 0;
    CardEntry renewed_entry = kNewCardEntry;
    int owner = -1;  // words[1]: the profile 0-3, -1 none

    // The card writer's state; the comments give the saved form's order.
    uint8_t pending = 0;    // marks[0]
    uint8_t allowed = 0;    // marks[1]
    int title_flag = -1;    // words[0]
    int sent_owner = -1;    // words[2]
    int sent_fighter = 0;   // words[3]
    std::array<uint8_t, 172> game_record{};
    int prev_input = 0;     // counts[0]
    int repeat = 0;         // counts[1]
    std::array<uint8_t, 128> last_block{};
    std::string last_name;
    int eject_wait = 0;
};

// Every field: both sides' card blocks into the card readers and the card
// values into the game (`zk4zam` and `zk4halvn` with the base patches in place).
void write_cards(Board& board, Zk4Player players[2]);

// CRC-16, most significant bit first, starting at 0, no final inversion.
uint16_t card_crc16(const uint8_t* bytes, size_t count, uint16_t polynomial);
// The block `write_cards` puts into a side's reader.
std::array<uint8_t, 128> card_block(const Board& board, const Edition& ed, const Zk4Player& player);
// Text as a card field takes it: at most `length` characters, upper-case,
// anything outside 0x20-0x7E a blank, zeros after.
void card_name_field(const std::string& text, uint8_t* field, size_t length, size_t field_size);

// Halvane: the fixed patches made while cards are served. The last two keep
// the game's card-renewal screen away; `renew_shown` leaves them out.
void halvane_card_patches(Board& board, const Zk4Player players[2], bool renew_shown);
// Halvane: the card's side of the exchange with the game's card record.
void card_exchange(Board& board, const Edition& ed, Zk4Player& player, int side);
// Halvane: the card's entry renewed with the game's counts, once per exchange.
void renew_card(Zk4Player& player);

} // namespace orvex2
