// The SH-4 recompiler: seeds, discovery, builds of native code, dispatch, write watch and spin-loop skip.
#pragma once

#include "board/sh4/sh4.h"
#include "sh4rec/recompiler.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace sh4rec {

// The known code addresses of one game version. The lists are sorted,
// without duplicates or odd addresses.
struct Seeds {
    uint32_t ram_base = 0x0C000000;
    const uint32_t* program = nullptr;
    uint64_t program_count = 0;
    const uint32_t* boot = nullptr;
    uint64_t boot_count = 0;
    // Boot addresses are used until the CPU has run this many instructions.
    uint64_t boot_limit = 3000000000ull;
};

// The record for a ROM set name, or null.
const Seeds* seeds_for(std::string_view name);
// The record of the set that seeds_for does not answer for; the shell uses
// it for that set and the preview for any set without a record.
const Seeds& zk4zamct_seeds();

// A seed address counts when it lies in the system RAM window that
// `ram_base` names.
bool valid_seed(uint32_t address, uint32_t ram_base);

// The CPU record from `r` through `instructions`: what a spin snapshot keeps.
inline constexpr size_t kStateBytes = offsetof(sh4::Cpu, instructions) + sizeof(uint64_t);

struct WatchedAccess {
    uint32_t address;
    uint32_t size;
    uint32_t value;
};

// One measured pass of a waiting loop.
struct SpinSlot {
    uint8_t valid = 0;
    uint8_t below3 = 0;
    std::array<uint8_t, kStateBytes> state{};
    std::vector<WatchedAccess> watch;
    int64_t cycles = 0;
    int64_t mem_delta = 0;
    int64_t steps = 0;
};

// One loop head of a build.
struct Spin {
    uint32_t head = 0;
    uint8_t disabled = 0;  // read by generated code
    uint32_t refusals = 0;
    uint32_t successes = 0;
    uint64_t fast_hits = 0;
    SpinSlot slots[2];
    uint32_t next = 0;
};

// The access hook of a measured pass: records every data access with the
// value seen, and gives up (clears the context's keep flag) on one that a
// waiting loop cannot make.
void spin_watch(void* ctx, uint32_t address, uint32_t size, uint32_t is_write, uint32_t value);

// True when the parts of two CPU records that a waiting loop could depend
// on are equal (registers, queues, interrupt state, issue group).
bool same_state(const uint8_t* a, const uint8_t* b);

// An earlier build kept for taking back.
struct Kept {
    void* code = nullptr;
    uint32_t first = 0;
    uint32_t end = 0;
    uint64_t hash = 0;
    std::vector<uint64_t> entries;
    std::vector<uint16_t> words;
    std::vector<uint8_t> is_instr;
    std::vector<std::unique_ptr<Spin>> spins;
    uint64_t program_instructions = 0;
    uint64_t code_bytes = 0;
    double build_ms = 0;
};

// The most budget compiled code is entered with (a slice has 448 cycles):
// twice as many instructions fit the counters' 12-bit fields.
inline constexpr int32_t kEntryBudget = 1024;

// True while the memory count may meet the interpreter's penalty of the
// first three memory accesses: below 3, or less than 65,536 short of
// wrapping round to 0. Compiled code charges no such penalty: a block with
// memory accesses entered while this holds is run by the interpreter.
inline constexpr uint32_t kMemFar = 0xFFFF0000u;
inline bool memory_count_near(int32_t mem_ops) { return static_cast<uint32_t>(mem_ops) - 3 >= kMemFar; }

inline constexpr uint32_t kPages = 8192;
inline constexpr uint8_t kPageCode = 0x01;
inline constexpr uint8_t kPageArmed = 0x02;

class Rec final : public sh4::Recompiler {
public:
    using EntryFn = void (*)(sh4::Cpu* cpu, uint64_t start);

    explicit Rec(const Seeds* seeds);
    Rec(const Rec&) = delete;
    Rec& operator=(const Rec&) = delete;

    void arm_page_tracking() override;
    bool before_instruction(sh4::Cpu& cpu) override;
    void write_notify(uint32_t offset, uint32_t length, uint32_t page) override;
    ~Rec() override;
    bool passes_by(const sh4::Cpu& cpu, uint32_t pc) const override;

    // The seed addresses of one discovery.
    std::vector<uint32_t> seed_list(const sh4::Cpu& cpu) const;
    // Every RAM offset at which an instruction is reachable from the
    // seeds, ascending.
    static std::vector<uint32_t> discover(const uint8_t* ram, uint32_t ram_base,
                                          const std::vector<uint32_t>& seeds);
    // The cases, as RAM offsets, of the compiler's switch that ends in the
    // BRAF at RAM offset `braf`, as its table stands; none where the
    // instructions before it are no such switch.
    static std::vector<uint32_t> switch_cases(const uint8_t* ram, uint32_t braf);
    // Discovers the program and compiles it; true when a build was installed.
    bool build(sh4::Cpu& cpu);
    // Measures or skips passes of a waiting loop (called at its head from
    // compiled code); true when the interpreter moved the CPU on.
    bool skip_spin(Spin& spin);
    // The CPU now runs a state that has passed the game's entry (a loaded
    // state of a running game): what reaching the entry does, once. Such a
    // state never comes by the entry again, so without this nothing would
    // be built from it.
    void entry_passed();

    uint64_t builds = 0;
    // Instructions that compiled code ran natively (skipped passes of a
    // waiting loop included) and those it handed to the interpreter, over
    // every build: together the native share of compiled code.
    uint64_t native_instructions = 0;
    uint64_t fallback_instructions = 0;
    uint32_t entry_word = 0;
    uint64_t program_instructions = 0;
    uint64_t code_bytes = 0;
    double build_ms = 0;
    sh4::Cpu* cpu = nullptr;
    std::vector<std::unique_ptr<Spin>> spins;
    uint32_t first = 0;
    uint32_t end = 0;
    std::vector<uint64_t> entries;
    const Seeds* seeds;
    bool active = false;
    void* code = nullptr;
    EntryFn entry_fn = nullptr;
    std::vector<uint16_t> words;
    std::vector<uint8_t> is_instr;
    std::vector<uint8_t> changed;
    std::vector<uint8_t> page_flags;
    // One byte per 256-byte line of system RAM, non-zero where the line
    // holds an instruction of the build (and 8 spare at the end, so that
    // compiled code reads 8 lines at once).
    std::vector<uint8_t> code_lines;
    uint64_t changed_count = 0;
    uint64_t hash = 0;
    std::vector<Kept> kept;
    uint64_t last_forced = 0;
    // A forced discovery is due at the next seed whatever `last_forced`
    // says: set when the game's entry is reached and when a new interrupt
    // entry joins the seeds of a recompiler with no build in force.
    bool discovery_due = false;
    uint64_t pending_hash = 0;
    uint64_t last_check = 0;
    uint64_t interval = 3000000;
    bool entry_reached = false;
    std::vector<uint8_t> program_seeds;
    std::vector<uint8_t> boot_seeds;
    // Code addresses known from the running program: the game's entry
    // address once reached, and the exception and interrupt entries (VBR +
    // 0x100 and + 0x600) it has been seen to reach. They serve as seeds
    // beside a version's table, which may lack them.
    std::vector<uint32_t> reached_seeds;

private:
    void keep_current();
    void take_back(size_t index, uint64_t now);
    bool matches_ram(const Kept& k) const;
    void rebuild_page_flags();
    void dispatch_entry_reached();
    // Sets or clears the base's pre-check from the current build.
    void settle();
};

// A new recompiler for a seeds record (which must outlive it).
std::unique_ptr<Rec> make(const Seeds* seeds);

// The hash that names a program: its offsets and the halfwords at them.
uint64_t program_hash(const std::vector<uint32_t>& offsets, const uint8_t* ram);

} // namespace sh4rec
