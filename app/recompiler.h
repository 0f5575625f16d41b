// The recompiler the shell attaches to the board: made from the version's
// seeds with the game's entry added, replaced whole when a fresh start of
// the game must drop every build, and asked whether compiled code runs.
#pragma once

#include "board/board.h"
#include "sh4rec/rec.h"

#include <cstdint>
#include <memory>
#include <vector>

// Used by the thread that runs the board: the emulation thread, or the main
// thread while the emulation thread is paused (start-up, game restart).
class ShellRecompiler {
public:
    // Attaches a new recompiler to the board's CPU, seeded by `table` with
    // the game's entry added.
    void attach(orvex2::Board& board, const sh4rec::Seeds& table);
    // A new recompiler in place of the attached one, which is destroyed
    // with all its compiled code; nothing when none is attached.
    void replace(orvex2::Board& board);
    // The board took a state of the running game, past its entry (a
    // watcher's snapshot).
    void entry_passed();
    bool attached() const { return rec != nullptr; }
    // Compiled code is in use: a build is installed and none of its code
    // has been written over since.
    bool compiled() const { return rec && rec->active && rec->changed_count == 0; }
    // Logs each build made since the last call, and once, when 600 fields
    // have run since this recompiler came without any, that nothing is
    // compiled; `fields` is the count of fields run so far.
    void report(long long fields);
    // Logs how much of what the CPU ran since the last call was compiled
    // code, and how much of that ran natively; `instructions` is the CPU's
    // count, `fields` the fields since the last call.
    void report_share(std::uint64_t instructions, long long fields);

private:
    std::vector<std::uint32_t> seed_addresses;
    sh4rec::Seeds seeds;
    std::unique_ptr<sh4rec::Rec> rec;
    std::uint64_t builds_reported = 0;
    bool none_reported = false;
    long long fields_before = -1;  // fields run before this recompiler's first report
    std::uint64_t native_seen = 0, fallback_seen = 0, instructions_seen = 0;
};
