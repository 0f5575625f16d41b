// Where the two card-reading editions keep their card values.
#pragma once

#include "game/edition.h"

#include <cstdint>

namespace orvex2 {

struct CardTables {
    bool halvane;             // the Halvane block layout and exchange
    uint32_t present_bytes;   // per side: the side's card is in use
    uint32_t card_pointer;    // a code pointer, 0 none
    uint32_t second_records;  // a second per-side player record
    uint32_t second_stride;
    uint32_t team_names;      // per side 21 bytes, 0 none
    uint32_t lock_bytes;      // per side: bit 0 stops the select preview
    uint32_t rank_table;      // 8 bytes per rank from rank 10 on
    uint32_t columns, rows;   // the fighter select grid
    uint32_t comment_texts[2];  // 25-byte text buffers
    uint32_t text_table;      // 20-byte rows; rows 31 and 32 the comments
    uint32_t comment_bar;     // per side 8 bytes: row, byte, u16 timer
};

// The tables of `zk4zam` and `zk4halvn`; null for the other editions.
const CardTables* card_tables(EditionKind kind);

} // namespace orvex2
