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

    // 8,192 flag bytes, one per 4 KB page of system RAM: bit 0 the page
    // holds compiled code, bit 1 the page is armed for the save state.
    uint8_t* page_flags_at = nullptr;
    // The save state's per-page generation table and current generation;
    // null until the save state supplies them.
    uint32_t* page_generation = nullptr;
    uint32_t* generation = nullptr;
    // Incremented whenever the page flags are rebuilt.
    uint64_t flag_epoch = 0;
};

} // namespace sh4
