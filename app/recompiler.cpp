// The shell's recompiler: attached, replaced and reported.
#include "app/recompiler.h"

#include "sh4rec/entry_seeds.h"

#include <cstdio>

// Builds a recompiler, hands the CPU a plain pointer to it and logs what it compiles. The shell
// owns the object through rec, while attach() and replace() swap it and reset the counts that the
// two reports compare against. The seeds stay in the members, so replace() can build again without
// the table.
void ShellRecompiler::attach(orvex2::Board& board, const sh4rec::Seeds& table)
{
    const std::uint32_t entry = board.entry_word();
    seeds = sh4rec::with_entry(table, entry, seed_addresses);
    std::unique_ptr<sh4rec::Rec> fresh = sh4rec::make(&seeds);
    fresh->entry_word = entry;
    // The CPU is pointed at the new object before the move below destroys the old one, so it never
    // holds a dangling pointer.
    board.cpu.rec = fresh.get();
    rec = std::move(fresh);
    builds_reported = 0;
    none_reported = false;
    fields_before = -1;
    native_seen = fallback_seen = 0;
}

void ShellRecompiler::replace(orvex2::Board& board)
{
    if (!rec)
        return;
    std::unique_ptr<sh4rec::Rec> fresh = sh4rec::make(&seeds);
    fresh->entry_word = rec->entry_word;
    // The CPU never sees the old one after this.
    board.cpu.rec = fresh.get();
    rec = std::move(fresh);
    builds_reported = 0;
    none_reported = false;
    fields_before = -1;
    native_seen = fallback_seen = 0;
}

void ShellRecompiler::entry_passed()
{
    if (rec)
        rec->entry_passed();
}

void ShellRecompiler::report(long long fields)
{
    if (!rec)
        return;
    // The field just run counts too: a first report at field 100 stores 99, so the "nothing
    // compiled" line can come from field 699.
    if (fields_before < 0)
        fields_before = fields - 1;
    if (rec->builds > builds_reported) {
        builds_reported = rec->builds;
        std::fprintf(stderr, "zk4play: compiled: build %llu, %llu instructions, %llu KB of code, in %.1f ms\n",
                     static_cast<unsigned long long>(rec->builds),
                     static_cast<unsigned long long>(rec->program_instructions),
                     static_cast<unsigned long long>(rec->code_bytes / 1024), rec->build_ms);
    } else if (!builds_reported && !none_reported && fields - fields_before >= 600) {
        none_reported = true;
        std::fprintf(stderr, "zk4play: nothing compiled in %lld fields: the SH-4 runs interpreted\n",
                     fields - fields_before);
    }
}

// After a reset the new count is taken whole: 5,000,000 seen and 200,000 now means 200,000 ran.
void ShellRecompiler::report_share(std::uint64_t instructions, long long fields)
{
    // The count starts again at a board reset.
    const std::uint64_t ran = instructions >= instructions_seen ? instructions - instructions_seen : instructions;
    // Kept up even with no recompiler, so a later one isn't measured against instructions run
    // before it came.
    instructions_seen = instructions;
    if (!rec)
        return;
    const std::uint64_t native = rec->native_instructions - native_seen;
    const std::uint64_t fallback = rec->fallback_instructions - fallback_seen;
    native_seen = rec->native_instructions;
    fallback_seen = rec->fallback_instructions;
    // Both sums are divisors below.
    if (native + fallback == 0 || ran == 0)
        return;
    // With 1,000,000 run, 600,000 native and 200,000 fallback, this prints 80.0% and 75.0%.
    std::fprintf(stderr,
                 "zk4play: compiled code ran %.1f%% of the last %lld fields' instructions, %.1f%% of them natively\n",
                 100.0 * static_cast<double>(native + fallback) / static_cast<double>(ran), fields,
                 100.0 * static_cast<double>(native) / static_cast<double>(native + fallback));
}
