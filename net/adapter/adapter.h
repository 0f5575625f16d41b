// The board as the rollback session's game: the match settings blob, the
// packed player settings texts, the per-frame game hooks and the score tally.
#pragma once

#include "game/card_text.h"
#include "game/cards.h"
#include "game/look.h"
#include "net/adapter/score_tally.h"
#include "net/game.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvex2 {
class Board;
}

namespace zk4net {

// One fighter's record as the texts carry it.
struct FighterRecord {
    int32_t level = -1;  // rank level, -1 none
    int32_t wins = 0;
    int32_t losses = 0;
    bool operator==(const FighterRecord&) const = default;
};

// The match settings blob: magic, switches word, EEPROM, backup RAM and the
// clock's start value. The spectators' extended form adds a flags byte and
// the two players' texts.
inline constexpr size_t kBlobSize = 32908;
inline constexpr size_t kBlobEepromAt = 8;
inline constexpr size_t kBlobBackupAt = 136;
inline constexpr size_t kBlobClockAt = 32904;
inline constexpr size_t kBlobFlagsAt = 32908;
inline constexpr uint32_t kBlobMagic = 'Z' | 'K' << 8 | '4' << 16 | 'B' << 24;
// The snapshot format a late watcher loads: the saved state as save writes it.
inline constexpr int32_t kSnapVersion = 1;

// The host's blob from its board and its match switches.
std::vector<unsigned char> settings_blob(orvex2::Board& board, int shape, unsigned boss_sides, unsigned char red_face,
                                         int setting_override, unsigned char card_text_on, unsigned card_text_value,
                                         int clear_rule);

// The extended blob's flags and texts; false when the blob ends inside them.
// Only for a blob longer than the plain one.
bool read_blob_texts(const std::vector<unsigned char>& blob, unsigned char& flags, std::string& host_text,
                     std::string& guest_text);

// Base 36, lower case, at most five digits; written values are clamped to
// 0..36^5-1.
std::string base36(int value);
bool read_base36(const std::string& text, int& value);
// "%XX" for ",", "|", "%", "~" and bytes outside 32..126.
std::string percent_encode(const std::string& text);
std::string percent_decode(const std::string& text);

// The packed player settings text: a name, "|", then items separated by ",".
std::string pack_settings(const std::string& name, const orvex2::Zk4Look looks[16], const FighterRecord ranks[16],
                          unsigned shape, const orvex2::Zk4Player& card);
// Fills what it can read; false when an item could not be read. `shape` and
// `long_form` may be null; colour items are taken only with `colours`.
bool unpack_settings(const std::string& text, std::string& name, orvex2::Zk4Look looks[16], FighterRecord ranks[16],
                     int* shape, orvex2::Zk4Player& card, bool* long_form, bool colours);
// The card-text tag after "^", 0..35, or -1.
int32_t card_text_tag(const std::string& text);

// A card record's part of the saved state.
inline constexpr size_t kCardStateSize = 1454;
void write_card_state(std::vector<unsigned char>& out, const orvex2::Zk4Player& card);
void read_card_state(const unsigned char* in, orvex2::Zk4Player& card);

// The running game is on its fighter-select screen.
bool choosing(orvex2::Board& board);
// Side 1's and side 2's round wins (0 outside a fight) and the joined flags
// with the game mode; false, `out` untouched, for a game it can't read.
bool score_bytes(orvex2::Board& board, unsigned char out[3]);

class Adapter final : public zknet::Game {
public:
    explicit Adapter(orvex2::Board& board);

    bool begin(const std::vector<unsigned char>& blob) override;
    void save(std::vector<unsigned char>& state) override;
    bool load(const std::vector<unsigned char>& state) override;
    void advance(const unsigned short* inputs, bool replay) override;
    size_t hash_from() override;
    void peer_text(const std::string& text) override;
    int32_t fit_settings(const std::string& peer_text, std::vector<unsigned char>& blob) override;
    int32_t snap_version() override;
    void snap_extra(std::vector<unsigned char>& extra) override;
    bool load_snap(const std::vector<unsigned char>& state, const std::vector<unsigned char>& extra,
                   uint32_t frame) override;
    StateSizes state_sizes() override;

    // This side's packed settings text with its card-text tag.
    std::string own_text();
    // Both side cards and looks from the two texts; returns long_form.
    bool pair_texts(const std::string& host_text, const std::string& guest_text, bool long_form);
    // Screen shape, game patches, cards and recolouring of one frame; the
    // result is the aspect patch's.
    bool frame_hooks();

    int32_t desync_test_frame = 0;
    std::function<void(uint32_t)> on_frame;
    std::function<void()> rebuild_code;
    // After a watcher's snapshot is loaded: the board now runs the match
    // past the game's entry, which the recompiler made by begin still waits
    // for.
    std::function<void()> snap_loaded;
    std::function<void(bool)> run_field;
    std::function<void()> pause_emulation;
    std::function<void()> keep_saves;
    std::function<void()> keep_alive;
    int32_t shape = 2;
    int32_t peer_tag = -1;
    int32_t peer_shape = -1;
    int32_t boss_sides = 0;
    uint8_t red_face = 1;
    uint8_t card_text_on = 0;
    int32_t card_text_value = 0;
    int32_t clear_rule = 2;
    orvex2::Zk4Look own_looks[16] = {};
    std::string own_name;
    FighterRecord own_ranks[16];
    orvex2::Zk4Player own_card;
    uint8_t is_host = 1;
    std::string sent_text;
    int32_t shape_in_use = -1;
    orvex2::Zk4Look peer_looks[16] = {};
    std::string peer_name;
    FighterRecord peer_ranks[16];
    orvex2::Zk4Player peer_card;
    uint8_t peer_extended = 0;
    orvex2::Zk4Player side_cards[2];
    std::string side_texts[2];
    orvex2::Zk4Look side_looks[2][16] = {};
    uint8_t texts_applied = 0;
    uint8_t cards_live = 0;
    uint8_t match_mode = 0;
    uint8_t match_started = 0;
    uint8_t match_fighters[2] = {255, 255};
    uint8_t extended = 0;
    uint8_t card_text_on_now = 0;
    uint32_t card_text_value_now = 0;
    uint32_t clear_rule_now = 2;
    orvex2::Zk4CardText card_text;
    uint8_t no_boss_rule = 0;
    int32_t setting_override = -1;
    uint32_t shape_now = 2;
    uint32_t boss_sides_now = 0;
    uint8_t red_face_now = 1;
    uint32_t frame = 0;
    orvex2::Board* board;

private:
    // One frame of begin's waits: no inputs, no frame count.
    void run_wait_frame();
    // Runs the CPU to the end of the field with the frame hooks at its end.
    void run_own_field();
    bool boot_arrived() const;
    bool game_ready() const;
};

} // namespace zk4net
