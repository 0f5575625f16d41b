// The shell's recompiler: attached, replaced and reported.
#include "app/recompiler.h"

#include "sh4rec/entry_seeds.h"

#include <cstdio>

void ShellRecompiler::attach(orvex2::Board& board, const sh4rec::Seeds& table)
{
    const std::uint32_t entry = board.entry_word();
    seeds = sh4rec::with_entry(table, entry, seed_addresses);
    std::unique_ptr<sh4rec::Rec> fresh = sh4rec::make(&seeds);
    fresh->entry_word = entry;
    board.cpu.rec = fresh.get();
    rec = std::move(fresh);
    builds_reported = 0;
    none_reported = false;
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
}

void ShellRecompiler::report(long long fields)
{
    if (!rec)
        return;
    if (rec->builds > builds_reported) {
        builds_reported = rec->builds;
        std::fprintf(stderr, "zk4play: compiled: build %llu, %llu instructions, %llu KB of code, in %.1f ms\n",
                     static_cast<unsigned long long>(rec->builds),
                     static_cast<unsigned long long>(rec->program_instructions),
                     static_cast<unsigned long long>(rec->code_bytes / 1024), rec->build_ms);
    } else if (!builds_reported && !none_reported && fields >= 600) {
        none_reported = true;
        std::fprintf(stderr, "zk4play: nothing compiled in %lld fields: the SH-4 runs interpreted\n", fields);
    }
}
