// The card panels' texts in the menu language: the game's pointers to its
// card texts aimed at converted texts placed where the game's texts were,
// the game's word for a team replaced, and the font and label pictures
// changed; all of it put back when the texts go back to the game's own.
#pragma once

#include "game/card_glyphs.h"
#include "game/edition.h"
#include "game/text_span.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvex2 {

class Board;

// One per caller, kept for the whole run; starts empty.
struct Zk4CardText {
    uint8_t texts_on = 0;
    uint8_t team_on = 0;
    std::vector<uint8_t> saved_bytes;
    std::vector<uint64_t> saved_pointers;    // offset | the game's value << 32
    std::vector<uint64_t> written_pointers;  // offset | the value written << 32
    std::vector<TextSpan> spans;
    std::vector<uint8_t> label_saved;
    std::vector<uint8_t> label_changed;
    std::vector<uint8_t> font_saved;
    std::vector<uint8_t> font_changed;
    uint32_t language = 0;
    int32_t calls = 0;
};

// Where an edition keeps its card texts.
struct CardTextLayout {
    size_t texts;                // texts 0 to texts-1 of the card-text table
    uint32_t pointer_words[7];   // one per text
    uint32_t area_begin, area_end;  // where the pointers may aim, end exclusive
    uint32_t team_word;          // 7 bytes
    bool labels;                 // has the card-stats label picture
    VramPicture font;
    VramPicture label;
};

inline constexpr int kCardTextLanguages = 8;
inline constexpr int kCardTexts = 8;

// `zk4zam` and `zk4halvn`; null for the other editions.
const CardTextLayout* card_text_layout(EditionKind kind);

// `tick` -1 from the per-field hook (the record counts), 0 or more a frame
// count, -2 a restore; pictures change on every 30th. `language` 0-7.
void zk4_card_text(Board& board, Zk4CardText& record, bool translate, long long tick, int language);
void zk4_card_text(Board& board, const CardTextLayout& layout, Zk4CardText& record, bool translate, long long tick,
                   int language);

// Language 0 English, 1 German, 2 Spanish, 3 French, 4 Italian, 5 Polish,
// 6 Brazilian Portuguese, 7 Turkish; text 7 is the word for a team.
std::string_view card_text(int language, int text);
// Code points above 127 of the language's texts, each with the spare
// character that draws it; English has none.
std::map<uint32_t, char> card_text_slots(int language);
// UTF-8 made the game's one-byte text: spare characters for the slotted
// code points, "?" for any other above 127.
std::string card_game_text(std::string_view utf8, const std::map<uint32_t, char>& slots);
// Lenient UTF-8: no checks beyond the lead bytes; a zero byte ends the text.
std::vector<uint32_t> decode_utf8(std::string_view utf8);

} // namespace orvex2
