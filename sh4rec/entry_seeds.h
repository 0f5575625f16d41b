// The seeds the program compiles a game from: its version's table with the game's entry added.
#pragma once

#include "sh4rec/rec.h"

#include <cstdint>
#include <vector>

namespace sh4rec {

// `table` with `entry` (the game header's entry address) added to its
// program addresses, which are kept in `storage`: the record points into
// it, so both must outlive every recompiler made from it. A version whose
// table is empty is compiled in the entry's own RAM window, so that a game
// without a table still has its program found from its entry.
Seeds with_entry(const Seeds& table, uint32_t entry, std::vector<uint32_t>& storage);

} // namespace sh4rec
