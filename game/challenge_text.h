// The challenge mode's texts in English: the game's pointers to its texts
// are aimed at replacement texts packed into the bytes the game's texts
// held, and everything is put back when the feature goes off.
#pragma once

#include "game/text_span.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvex2 {

class Board;

struct ChallengeEntry {
    uint32_t offset;        // of the game text it replaces
    std::string_view text;  // ASCII, with the game's markup tags
};

// Where the game keeps its challenge texts and the words that point at them.
struct ChallengeLayout {
    uint32_t text_begin, text_end;  // the text area, end exclusive
    struct Range {
        uint32_t begin, end;  // words scanned for pointers, end exclusive
    };
    Range ranges[3];
    uint32_t fingerprint;   // FNV-1a of the text area as the game has it
    size_t pointer_count;   // the pointers the game has into the table's texts
    std::span<const ChallengeEntry> table;
};

// What an apply changed, kept until it is put back.
struct ChallengeState {
    bool on = false;
    std::vector<uint64_t> saved_pointers;    // offset | the game's value << 32
    std::vector<uint64_t> written_pointers;  // offset | the value written << 32
    std::vector<TextSpan> spans;
    std::vector<uint8_t> saved_bytes;
    uint32_t fingerprint_calls = 0;  // paces the "chlg: fp" line
};

// The game's layout with the replacement table.
const ChallengeLayout& challenge_layout();

// Once per field: `on` shows the replacements, off puts the game's texts
// back. One state for the whole program.
void challenge_text(Board& board, bool on);
void challenge_text(Board& board, const ChallengeLayout& layout, ChallengeState& state, bool on);

uint32_t fnv1a32(const uint8_t* bytes, size_t length);

} // namespace orvex2
