// What every online frame does to the game, and the reads of the running
// match that the online client's step makes.
#include "board/board.h"
#include "game/backup.h"
#include "game/card_text.h"
#include "game/edition.h"
#include "game/patches.h"
#include "game/recolour.h"
#include "net/adapter/adapter.h"

#include <algorithm>

namespace zk4net {

namespace {

constexpr int kModeVersus = 9;
constexpr int kModeEnded = 15;
constexpr int kBoss = 13;
// One edition keeps a word here that the room's clear rule governs.
constexpr uint32_t kRuleWord = 0x2A01FC;

// The size test comes last and covers the word's four bytes, so the caller can read system RAM at
// kRuleWord without a check of its own.
bool rule_word_edition(const orvex2::Board& board)
{
    const orvex2::Edition* ed = orvex2::edition_of(board);
    return ed && ed->kind == orvex2::EditionKind::zk4halvn && board.rom_board.disc &&
           board.system_ram.size() > kRuleWord + 3;
}

// A side that had not joined carries fighter 255 and is dropped by the range test; matches with
// kBoss leave the stats alone too.
void count_result(orvex2::Zk4Player& card, uint8_t fighter, bool won)
{
    if (!card.present || fighter > 15 || fighter == kBoss)
        return;
    if (won)
        ++card.stats[fighter].wins;
    else
        ++card.stats[fighter].losses;
}

} // namespace

// Runs at the end of each field, in begin's waits and in replayed frames as well. The match
// tracking it changes is therefore part of the saved state while cards are live: a rollback
// restores it with the stats, and a replayed match end is not counted twice.
bool Adapter::frame_hooks()
{
    orvex2::Board& b = *board;
    bool aspect = orvex2::patch_aspect(b, int(shape_now));
    orvex2::base_patches(b);
    orvex2::save_switches_off(b);
    orvex2::pointer_patch(b);
    orvex2::toggle_patch(b, red_face_now != 0);
    orvex2::stub_patch(b, false);

    if (cards_live) {
        orvex2::GameState state;
        if (orvex2::read_game_state(b, state)) {
            int m = state.mode;
            int w1 = state.wins[0], w2 = state.wins[1];
            // At 0-0 the joined sides and fighters are taken anew each frame. From the first round
            // win on they stay fixed, so the result goes to the fighters who began the match.
            if (m == kModeVersus && w1 == 0 && w2 == 0) {
                match_started = state.joined[0] || state.joined[1];
                for (int s = 0; s < 2; ++s)
                    match_fighters[s] = state.joined[s] ? uint8_t(state.fighter[s]) : 255;
                match_mode = kModeVersus;
            } else if (m == kModeVersus) {
                match_mode = kModeVersus;
            } else if (m == kModeEnded) {
                // The ended mode can last many frames; only the first one counts, and clearing
                // match_started keeps a later return to this mode from counting again without a
                // new 0-0 start.
                if (match_mode != kModeEnded) {
                    match_mode = kModeEnded;
                    if (match_started) {
                        match_started = 0;
                        // Equal wins count for neither side. At 2-1, side 1's fighter gets a win
                        // and side 2's a loss.
                        if (w1 != w2) {
                            count_result(side_cards[0], match_fighters[0], w1 > w2);
                            count_result(side_cards[1], match_fighters[1], w2 > w1);
                        }
                    }
                }
            } else {
                match_mode = uint8_t(m);
            }
        }
        orvex2::write_cards(b, side_cards);
        // Rule 0 zeroes the word's first two bytes whenever either is set, rule 1 only when the
        // low two bits of both are clear, and rule 2 leaves them. Bytes 4, 0 are cleared under
        // both 0 and 1; bytes 5, 0 only under 0.
        if (clear_rule_now <= 1 && rule_word_edition(b)) {
            const uint8_t* word = b.system_ram.data() + kRuleWord;
            bool set = word[0] != 0 || word[1] != 0;
            bool low_bits = (word[0] & 3) != 0 || (word[1] & 3) != 0;
            if (set && (clear_rule_now == 0 || !low_bits)) {
                static const uint8_t zeros[2] = {};
                orvex2::patch_ram(b, kRuleWord, zeros, 2);
            }
        }
        orvex2::zk4_card_text(b, card_text, card_text_on_now != 0, frame, int(card_text_value_now));
    }

    bool any_look = false;
    for (const auto& side : side_looks)
        for (const orvex2::Zk4Look& look : side)
            any_look = any_look || !(look == orvex2::Zk4Look{});
    // Null looks make recolour_textures take back earlier changes, so it is called even when every
    // look is the default.
    if (any_look)
        orvex2::recolour_textures(b, side_looks[0], side_looks[1], true);
    else
        orvex2::recolour_textures(b, nullptr, nullptr, true);
    return aspect;
}

bool choosing(orvex2::Board& board)
{
    orvex2::GamePhase phase;
    return orvex2::read_game_phase(board, phase) && phase.phase == 1;
}

bool score_bytes(orvex2::Board& board, unsigned char out[3])
{
    orvex2::GameState state;
    if (!orvex2::read_game_state(board, state))
        return false;
    orvex2::GamePhase phase;
    bool phase_read = orvex2::read_game_phase(board, phase);
    // When the phase can't be read, the mode alone decides whether the wins are reported.
    if ((phase_read && phase.phase == 1) || state.mode < 4 || state.mode > 15) {
        out[0] = out[1] = 0;
    } else {
        out[0] = uint8_t(std::clamp(state.wins[0], 0, 9));
        out[1] = uint8_t(std::clamp(state.wins[1], 0, 9));
    }
    // The unsigned cast turns a negative mode into a huge value, which is capped at 63 like any
    // other, so the mode fits in the six bits above the joined flags. Both sides joined in mode 9
    // give 1 + 2 + 36 = 39.
    unsigned mode = std::min(unsigned(state.mode), 63u);
    out[2] = uint8_t((state.joined[0] ? 1 : 0) + (state.joined[1] ? 2 : 0) + 4 * mode);
    return true;
}

} // namespace zk4net
