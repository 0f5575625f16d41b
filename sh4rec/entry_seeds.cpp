// The version's seeds with the game's entry address added.
#include "sh4rec/entry_seeds.h"

#include <algorithm>

namespace sh4rec {

// Copies the record but points its program list at a merged one in `storage`; the boot list stays
// the table's own.
Seeds with_entry(const Seeds& table, uint32_t entry, std::vector<uint32_t>& storage)
{
    Seeds seeds = table;
    storage.assign(table.program, table.program + table.program_count);
    // The mask keeps the top seven bits: 0x0C021000 gives 0x0C000000.
    if (!table.program_count && !table.boot_count && entry)
        seeds.ram_base = entry & 0xFE000000;
    if (valid_seed(entry, seeds.ram_base))
        storage.push_back(entry);
    std::sort(storage.begin(), storage.end());
    storage.erase(std::unique(storage.begin(), storage.end()), storage.end());
    // Taken only now, since push_back may move the elements.
    seeds.program = storage.data();
    seeds.program_count = storage.size();
    return seeds;
}

} // namespace sh4rec
