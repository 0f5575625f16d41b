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

using CardEntry = std::array<uint8_t, 60>;

// One side's card. The front end fills the first group from the profile; the
// card writing keeps the second group for itself between calls, and the
// front end carries it over when it refreshes the record.
struct Zk4Player {
    uint8_t present = 0;
    std::string name;
    std::string team;
    std::string comment;
    int emblem = 0;
    int fighter = -1;
    uint8_t select_preview = 0;  // the card follows the select cursor
    std::array<CardStats, 16> stats{};
    std::array<CardEntry, 16> entries{};  // the Halvane card's play data per fighter
    int title = -2;                       // -2 none
    uint8_t renewed = 0;                  // set with a new entry for the profile
    int renewed_fighter = 0;
    CardEntry renewed_entry{};
    int owner = 0;  // the profile 0-3

    uint8_t pending = 0;
    uint8_t allowed = 0;
    int title_flag = -1;
    int sent_owner = -1;
    int sent_fighter = 0;
    std::array<uint8_t, 172> game_record{};
    int prev_input = 0;
    int repeat = 0;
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
