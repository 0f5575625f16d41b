// The SH-4 processor: its bus interface, register state, run loop and decode table.
#pragma once

#include "sh4rec/recompiler.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace sh4 {

static_assert(std::endian::native == std::endian::little,
              "the CPU state and the direct RAM path assume a little-endian host");

// The SH-4's view of the outside world. The slots keep this order; the
// board implements them, tests implement them with flat memory.
class Bus {
public:
    virtual uint16_t fetch16(uint32_t address) = 0;
    virtual uint8_t read8(uint32_t address) = 0;
    virtual uint16_t read16(uint32_t address) = 0;
    virtual uint32_t read32(uint32_t address) = 0;
    virtual uint64_t read64(uint32_t address) = 0;
    virtual void write8(uint32_t address, uint8_t value) = 0;
    virtual void write16(uint32_t address, uint16_t value) = 0;
    virtual void write32(uint32_t address, uint32_t value) = 0;
    virtual void write64(uint32_t address, uint64_t value) = 0;
    // Store-queue write-back of PREF: the 32 bytes of the queue that
    // address bit 5 selects.
    virtual void flush_store_queue(uint32_t address, const uint32_t data[8]) = 0;
    // One 448-cycle slice of board time has passed.
    virtual void tick() = 0;
    virtual ~Bus() = default;

    // Set by a bus whose system RAM and mirrors are the CPU's `ram` block,
    // where a write needs nothing beyond `Cpu::notify_write`. The accesses
    // that go to the bus even in system RAM (delay-slot fetches, FPU memory
    // moves) may then take the direct path: same bytes, same bookkeeping,
    // no virtual call.
    bool ram_is_direct = false;
};

// SR bits (the T bit lives apart in `Cpu::t`).
inline constexpr uint32_t SR_MD = 0x40000000;
inline constexpr uint32_t SR_RB = 0x20000000;
inline constexpr uint32_t SR_BL = 0x10000000;
inline constexpr uint32_t SR_FD = 0x00008000;
inline constexpr uint32_t SR_M = 0x00000200;
inline constexpr uint32_t SR_Q = 0x00000100;
inline constexpr uint32_t SR_IMASK = 0x000000F0;
inline constexpr uint32_t SR_S = 0x00000002;
inline constexpr uint32_t SR_MASK = 0x700083F2;

// FPSCR bits.
inline constexpr uint32_t FPSCR_RM = 0x00000003;
inline constexpr uint32_t FPSCR_CAUSE = 0x0003F000;
inline constexpr uint32_t FPSCR_DN = 0x00040000;
inline constexpr uint32_t FPSCR_PR = 0x00080000;
inline constexpr uint32_t FPSCR_SZ = 0x00100000;
inline constexpr uint32_t FPSCR_FR = 0x00200000;

// Exception codes (EXPEVT).
inline constexpr uint32_t EXC_ADDRESS_FETCH = 0x0E0;
inline constexpr uint32_t EXC_TRAPA = 0x160;
inline constexpr uint32_t EXC_ILLEGAL = 0x180;
inline constexpr uint32_t EXC_SLOT_ILLEGAL = 0x1A0;
inline constexpr uint32_t EXC_FPU_DISABLED = 0x800;
inline constexpr uint32_t EXC_SLOT_FPU_DISABLED = 0x820;

// Cycles between two ticks of the bus.
inline constexpr int32_t SLICE_CYCLES = 448;
// SLEEP waits this many slices for an interrupt before it re-executes.
inline constexpr int SLEEP_SLICES = 1002;
inline constexpr int IRQ_SOURCES = 28;

// Issue groups of the pairing rule.
enum Group : uint8_t { MT = 0, EX = 1, BR = 2, LS = 3, FE = 4, CO = 5 };

// The register state. Its layout is shared with compiled code and the save
// state: every offset is pinned below and nothing may move.
struct Cpu {
    using AfterHook = void (*)(void* ctx, Cpu* cpu, uint32_t pc, uint32_t opcode);
    using TraceHook = void (*)(void* ctx, uint32_t address, uint32_t opcode);
    using AccessHook = void (*)(void* ctx, uint32_t address, uint32_t size, uint32_t is_write,
                                uint32_t value);

    uint32_t r[16] = {};       // R0..R7 hold the bank that SR.MD and SR.RB select
    uint32_t r_bank[8] = {};   // R0..R7 of the other bank
    uint32_t fr[16] = {};      // current FP bank, raw bits; DRn = FRn:FRn+1
    uint32_t xf[16] = {};      // the other FP bank
    uint32_t pc = 0;           // address of the executing instruction + 2
    uint32_t sr = 0;           // SR without T, masked with SR_MASK
    uint32_t t = 0;            // the T bit, 0 or 1
    uint32_t gbr = 0, vbr = 0, ssr = 0, spc = 0, sgr = 0, dbr = 0;
    uint32_t mach = 0, macl = 0;
    uint32_t pr = 0;
    uint32_t fpscr = 0;
    uint32_t fpul = 0;
    uint32_t sq[2][8] = {};    // store queues SQ0, SQ1
    int32_t budget = 0;        // cycles left in the current slice
    uint32_t ipra = 0, iprb = 0, iprc = 0;
    uint32_t irq_request = 0;
    uint32_t irq_enable = 0;
    uint32_t irq_level_mask = 0;
    uint32_t irq_pending = 0;
    uint32_t irq_source_bit[IRQ_SOURCES] = {};
    uint32_t irq_code[32] = {};
    uint32_t irq_at_or_below[16] = {};
    uint32_t intevt = 0, expevt = 0, tra = 0;
    uint32_t last_group = 0;   // issue group of the previous instruction; 5 = cannot pair
    int32_t mem_ops = 0;       // memory-access instructions charged so far
    uint64_t instructions = 0;
    Bus* bus = nullptr;
    uint8_t* ram = nullptr;    // 32 MB system RAM for the direct path
    uint8_t* ram2 = nullptr;   // the second 32 MB region, for compiled code
    uint32_t* page_gen = nullptr;
    uint32_t* gen_ptr = nullptr;
    AfterHook after_hook = nullptr;
    void* after_ctx = nullptr;
    TraceHook trace_hook = nullptr;
    void* trace_ctx = nullptr;
    AccessHook access_hook = nullptr;
    void* access_ctx = nullptr;
    Recompiler* rec = nullptr;
    uint8_t running = 0;
    uint32_t bank_in_r = 0;    // 1 while bank 1 occupies R0..R7
    uint32_t fr_bank = 0;      // the FPSCR.FR value whose bank occupies `fr`

    // Power-on state; the bus, memory pointers, hooks and `rec` survive.
    void reset();
    // Runs slices until one ends with `running` clear.
    void run();
    // One instruction already fetched (`pc` past it), with its cost but
    // without fetch, tick or interrupt acceptance.
    void execute(uint16_t opcode);
    // The instruction's effect alone.
    void step(uint16_t opcode);
    // `opcode`, fetched from `address`, as the run loop runs it: an odd
    // address faults, `pc` moves past it, then `execute`. An SH-4
    // exception becomes exception entry here, so nothing SH-4 escapes: for
    // callers outside the run loop (compiled code's fallback).
    void execute_at(uint32_t address, uint16_t opcode);
    // What the run loop does between two slices: the budget refilled, the
    // devices' tick, a pending interrupt taken. False when the run stops.
    // Compiled code calls it too, to go on without returning to the loop.
    bool end_slice();
    void raise_exception(uint32_t address, uint32_t code);
    bool accept_interrupt();
    void set_sr(uint32_t value);
    void set_fpscr(uint32_t value);
    void update_priorities();
    void delay_slot();
    void ftrv(unsigned field);
    // FIPR FVm,FVn with the fields of bits 11..8 (n in 3..2, m in 1..0).
    void fipr(unsigned fields);

    // After an SR write: recompute the level mask and pending set, and take
    // a pending interrupt at once.
    void sr_changed();
    // Devices call this after changing `irq_request` or `irq_enable`.
    void update_pending() { irq_pending = irq_request & irq_enable & irq_level_mask; }
    uint32_t get_sr() const { return sr | t; }

    uint32_t read8(uint32_t address);
    uint32_t read16(uint32_t address);
    uint32_t read32(uint32_t address);
    void write8(uint32_t address, uint32_t value);
    void write16(uint32_t address, uint32_t value);
    void write32(uint32_t address, uint32_t value);
    // Tells the recompiler about a write into system RAM when it touched a
    // page holding compiled code or armed for the save state.
    void notify_write(uint32_t address, uint32_t length);

    // The 64 MB windows (address >> 26) that are system RAM or one of its
    // mirrors: bits 26-28 equal 3, below the P4 area at 0xE0000000.
    static constexpr uint64_t RAM_WINDOWS = (1ull << 3) | (1ull << 11) | (1ull << 19) | (1ull << 27) |
                                            (1ull << 35) | (1ull << 43) | (1ull << 51);
    static bool in_ram(uint32_t address) { return (RAM_WINDOWS >> (address >> 26)) & 1; }

    // True when the access lies in system RAM or one of its mirrors and
    // can use `ram` directly.
    bool direct(uint32_t address, uint32_t size) const { return ram && ram_range(address, size); }
    // The same without the test for a `ram` block. An access aligned to
    // its size never runs past the end, so it needs one masked compare for
    // the window and the alignment and one for the P4 area; others get the
    // full test.
    static bool ram_range(uint32_t address, uint32_t size)
    {
        if (aligned_in_ram(address, size))
            return true;
        return in_ram(address) && (address & 0x1FFFFFF) <= 0x2000000 - size;
    }
    // An address aligned to `size` (1, 2, 4 or 8) in system RAM or one of
    // its mirrors: bits 26-28 equal 3 and the top three bits are not all
    // set.
    static bool aligned_in_ram(uint32_t address, uint32_t size)
    {
        return (address & (0x1C000000 | (size - 1))) == 0x0C000000 && address < 0xE0000000;
    }
    // An instruction fetch from an even address, which never runs past
    // the end of RAM.
    uint16_t fetch(uint32_t address) const
    {
        if (ram && in_ram(address)) {
            uint16_t v;
            std::memcpy(&v, ram + (address & 0x1FFFFFF), 2);
            return v;
        }
        return bus->fetch16(address);
    }

private:
    template <bool Checked> void run_instructions();
    void execute_inline(uint32_t address, uint16_t opcode);
    void pass_waiting_loop(uint32_t at);
    void charge(uint64_t issue);
    template <typename T> uint32_t load(uint32_t address);
    template <typename T> void store(uint32_t address, uint32_t value);
};

static_assert(std::is_standard_layout_v<Cpu>);
static_assert(offsetof(Cpu, r) == 0);
static_assert(offsetof(Cpu, r_bank) == 64);
static_assert(offsetof(Cpu, fr) == 96);
static_assert(offsetof(Cpu, xf) == 160);
static_assert(offsetof(Cpu, pc) == 224);
static_assert(offsetof(Cpu, sr) == 228);
static_assert(offsetof(Cpu, t) == 232);
static_assert(offsetof(Cpu, gbr) == 236);
static_assert(offsetof(Cpu, vbr) == 240);
static_assert(offsetof(Cpu, ssr) == 244);
static_assert(offsetof(Cpu, spc) == 248);
static_assert(offsetof(Cpu, sgr) == 252);
static_assert(offsetof(Cpu, dbr) == 256);
static_assert(offsetof(Cpu, mach) == 260);
static_assert(offsetof(Cpu, macl) == 264);
static_assert(offsetof(Cpu, pr) == 268);
static_assert(offsetof(Cpu, fpscr) == 272);
static_assert(offsetof(Cpu, fpul) == 276);
static_assert(offsetof(Cpu, sq) == 280);
static_assert(offsetof(Cpu, budget) == 344);
static_assert(offsetof(Cpu, ipra) == 348);
static_assert(offsetof(Cpu, iprb) == 352);
static_assert(offsetof(Cpu, iprc) == 356);
static_assert(offsetof(Cpu, irq_request) == 360);
static_assert(offsetof(Cpu, irq_enable) == 364);
static_assert(offsetof(Cpu, irq_level_mask) == 368);
static_assert(offsetof(Cpu, irq_pending) == 372);
static_assert(offsetof(Cpu, irq_source_bit) == 376);
static_assert(offsetof(Cpu, irq_code) == 488);
static_assert(offsetof(Cpu, irq_at_or_below) == 616);
static_assert(offsetof(Cpu, intevt) == 680);
static_assert(offsetof(Cpu, expevt) == 684);
static_assert(offsetof(Cpu, tra) == 688);
static_assert(offsetof(Cpu, last_group) == 692);
static_assert(offsetof(Cpu, mem_ops) == 696);
// 700..703 are alignment padding, saved as four zero bytes.
static_assert(offsetof(Cpu, instructions) == 704);
static_assert(offsetof(Cpu, bus) == 712);
static_assert(offsetof(Cpu, ram) == 720);
static_assert(offsetof(Cpu, ram2) == 728);
static_assert(offsetof(Cpu, page_gen) == 736);
static_assert(offsetof(Cpu, gen_ptr) == 744);
static_assert(offsetof(Cpu, after_hook) == 752);
static_assert(offsetof(Cpu, after_ctx) == 760);
static_assert(offsetof(Cpu, trace_hook) == 768);
static_assert(offsetof(Cpu, trace_ctx) == 776);
static_assert(offsetof(Cpu, access_hook) == 784);
static_assert(offsetof(Cpu, access_ctx) == 792);
static_assert(offsetof(Cpu, rec) == 800);
static_assert(offsetof(Cpu, running) == 808);
static_assert(offsetof(Cpu, bank_in_r) == 812);
static_assert(offsetof(Cpu, fr_bank) == 816);
static_assert(sizeof(Cpu) == 824);

// The decode table: one entry per 16-bit opcode.
//
// Timing word: byte 0 cycles, byte 1 issue group, byte 2 memory-access
// flag, byte 3 floating-point flag.
inline constexpr uint32_t TIMING_MEM = 0x00010000;
inline constexpr uint32_t TIMING_FP = 0x01000000;
constexpr uint32_t timing_cycles(uint32_t timing) { return timing & 0xFF; }
constexpr uint32_t timing_group(uint32_t timing) { return (timing >> 8) & 0xFF; }
// The pairing rule: an instruction of group `group` after one of group
// `previous` issues alone when either is CO, or both are of one group other
// than MT; otherwise it pairs, free, and the next one follows CO.
constexpr bool issues_alone(uint32_t previous, uint32_t group)
{
    return previous == CO || group == CO || (previous != MT && previous == group);
}

struct DecodeEntry {
    uint32_t timing;
    const char* mnemonic;  // "missing" for an opcode that is no instruction
};

using Handler = void (*)(Cpu& cpu, uint32_t opcode);

// What the interpreter needs of an opcode, side by side so that one cache
// line gives both. `issue` is the cost rule worked out in advance: byte p,
// for an instruction after one of issue group p (0..5), holds the cycles
// charged (bits 0-2) and the group the next instruction then follows (bits
// 3-5); the flags lie above those six bytes.
struct Dispatch {
    Handler handler;
    uint64_t issue;
};
inline constexpr uint64_t ISSUE_FP = 1ull << 49;        // checked against SR.FD
// May leave `pc` anywhere, change SR.FD, raise or run a delay slot: every
// BR instruction, the jumps, returns, traps, SLEEP and SR writes of CO, and
// every opcode that is no instruction.
inline constexpr uint64_t ISSUE_MOVES_PC = 1ull << 50;
inline constexpr uint64_t ISSUE_WAIT_BRANCH = 1ull << 51;  // BT or BF to 4 bytes before itself
// The top bit, so that one shift gives the count of memory accesses.
inline constexpr int ISSUE_MEM_SHIFT = 63;
inline constexpr uint64_t ISSUE_MEM = 1ull << ISSUE_MEM_SHIFT;  // touches data memory

// Filled once at start-up, read-only afterwards, shared by every CPU.
// Hidden: the run loop then addresses them directly, not through the GOT.
#define SH4_TABLE extern __attribute__((visibility("hidden")))
SH4_TABLE DecodeEntry decode_table[65536];
SH4_TABLE uint32_t timing_table[65536];
SH4_TABLE Dispatch dispatch_table[65536];
// sin(j x pi / 32768) for j = 0..32767, as singles; FSCA reads it.
SH4_TABLE float sine_table[32768];
#undef SH4_TABLE
// Builds the tables; runs during start-up and is safe to call again.
void build_tables();

// "mov.l @(8,r4),r1" and the like, from the table's mnemonics.
std::string disassemble(uint32_t address, uint16_t opcode);
// A trace hook: prints "address  opcode  disassembly" on the stdio stream
// given as its context (cpu.trace_hook = sh4::print_trace,
// cpu.trace_ctx = stderr).
void print_trace(void* stream, uint32_t address, uint32_t opcode);

// Data access paths: the watcher, then system RAM directly, else the bus.
template <typename T> inline uint32_t Cpu::load(uint32_t address)
{
    if (access_hook)
        access_hook(access_ctx, address, sizeof(T), 0, 0);
    if (direct(address, sizeof(T))) {
        T v;
        std::memcpy(&v, ram + (address & 0x1FFFFFF), sizeof(T));
        return v;
    }
    if constexpr (sizeof(T) == 1)
        return bus->read8(address);
    else if constexpr (sizeof(T) == 2)
        return bus->read16(address);
    else
        return bus->read32(address);
}

template <typename T> inline void Cpu::store(uint32_t address, uint32_t value)
{
    if (access_hook)
        access_hook(access_ctx, address, sizeof(T), 1, value);
    if (direct(address, sizeof(T))) {
        T v = static_cast<T>(value);
        std::memcpy(ram + (address & 0x1FFFFFF), &v, sizeof(T));
        if (rec)
            notify_write(address, sizeof(T));
        return;
    }
    if constexpr (sizeof(T) == 1)
        bus->write8(address, static_cast<uint8_t>(value));
    else if constexpr (sizeof(T) == 2)
        bus->write16(address, static_cast<uint16_t>(value));
    else
        bus->write32(address, value);
}

inline uint32_t Cpu::read8(uint32_t address) { return load<uint8_t>(address); }
inline uint32_t Cpu::read16(uint32_t address) { return load<uint16_t>(address); }
inline uint32_t Cpu::read32(uint32_t address) { return load<uint32_t>(address); }
inline void Cpu::write8(uint32_t address, uint32_t value) { store<uint8_t>(address, value); }
inline void Cpu::write16(uint32_t address, uint32_t value) { store<uint16_t>(address, value); }
inline void Cpu::write32(uint32_t address, uint32_t value) { store<uint32_t>(address, value); }

inline void Cpu::notify_write(uint32_t address, uint32_t length)
{
    if (!rec)
        return;
    const uint8_t* flags = rec->page_flags_at;
    uint32_t first = (address >> 12) & 0x1FFF;
    uint32_t last = ((address + length - 1) >> 12) & 0x1FFF;
    if (flags[first] | flags[last])
        rec->write_notify(address & 0x1FFFFFF, length, first);
}

} // namespace sh4
