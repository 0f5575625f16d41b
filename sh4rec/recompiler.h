// The interface through which the SH-4 interpreter hands control to a recompiler.
#pragma once

#include <cstdint>

namespace sh4 {

struct Cpu;

// A recompiler attached to a CPU through its `rec` field. The virtual slots
// keep this order: compiled code and the board call them by position.
class Recompiler {
public:
    // Marks every page of system RAM so that its next write is recorded
    // (called when the save state takes a snapshot).
    virtual void arm_page_tracking() = 0;
    // Called before each instruction the interpreter would run; true when
    // compiled code ran instead and the interpreter must skip its fetch.
    virtual bool before_instruction(Cpu& cpu) = 0;
    // A write into system RAM touched a page whose flag is set. `page` is
    // the page number of `offset`, passed along for callers that have it.
    virtual void write_notify(uint32_t offset, uint32_t length, uint32_t page) = 0;
    virtual ~Recompiler() = default;
    // True when before_instruction at `pc` would decline it and note
    // nothing, whatever the instruction count and the budget: the
    // interpreter may then pass over a waiting loop there as it does
    // without a recompiler.
    virtual bool passes_by(const Cpu&, uint32_t) const { return false; }

    // 8,192 flag bytes, one per 4 KB page of system RAM: bit 0 the page
    // holds compiled code, bit 1 the page is armed for the save state.
    uint8_t* page_flags_at = nullptr;
    // The save state's per-page generation table and current generation;
    // null until the save state supplies them.
    uint32_t* page_generation = nullptr;
    uint32_t* generation = nullptr;
    // Incremented whenever the page flags are rebuilt.
    uint64_t flag_epoch = 0;
    // Set by compiled code that ran the end of a slice itself and saw the
    // run stop there: the run loop returns without ending another slice.
    bool stopped = false;

    // The cheap test the interpreter makes before calling
    // before_instruction: while `settled` is set, that call can only enter
    // compiled code, and only at an even PC inside [entry_from, entry_from +
    // entry_span) whose entry in `entry_at` (one per halfword) is not 0.
    bool settled = false;
    uint32_t entry_from = 0;
    uint32_t entry_span = 0;
    const uint64_t* entry_at = nullptr;

    // False when before_instruction would surely decline `pc`.
    bool may_enter(uint32_t pc) const
    {
        if (!settled)
            return true;
        uint32_t o = pc - entry_from;
        return o < entry_span && !(o & 1) && entry_at[o >> 1] != 0;
    }
};

} // namespace sh4
