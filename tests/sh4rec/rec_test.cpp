// The recompiler's rules: seeds, discovery and hash, the build policy, the write watch, page tracking, builds and the runtime functions.
#include "sh4rec/rec.h"
#include "sh4rec/runtime.h"
#include "tests/sh4rec/flat_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace rectest {
namespace {

constexpr uint32_t kStart = 0x0C010000;

// One CPU on flat memory with a recompiler seeded at the given addresses.
struct Machine {
    explicit Machine(std::vector<uint32_t> seed_list = {kStart}) : seed_addresses(std::move(seed_list))
    {
        seeds.program = seed_addresses.data();
        seeds.program_count = seed_addresses.size();
        rec = sh4rec::make(&seeds);
        side.cpu.rec = rec.get();
        side.cpu.pc = kStart;
        // Past the first accesses' penalty, during which the interpreter
        // runs blocks with memory accesses in place of compiled code.
        side.cpu.mem_ops = 3;
    }
    ~Machine() { side.cpu.rec = nullptr; }
    void load(uint32_t address, const std::vector<uint16_t>& code)
    {
        for (size_t i = 0; i < code.size(); ++i)
            side.write16(address + 2 * static_cast<uint32_t>(i), code[i]);
    }
    uint16_t ram16(uint32_t address) const
    {
        uint16_t v;
        std::memcpy(&v, side.flat.ram + (address & 0x1FFFFFF), 2);
        return v;
    }
    // A write as the CPU's data path makes it.
    void write16(uint32_t address, uint16_t v) { side.cpu.write16(address, v); }
    bool at(uint64_t instructions)
    {
        side.cpu.instructions = instructions;
        side.cpu.pc = kStart;
        side.cpu.budget = 1;
        return rec->before_instruction(side.cpu);
    }

    Side side;
    std::vector<uint32_t> seed_addresses;
    sh4rec::Seeds seeds;
    std::unique_ptr<sh4rec::Rec> rec;
};

// A loop: add #1,r1; bra start; nop.
const std::vector<uint16_t> kLoop = {0x7101, 0xAFFD, 0x0009};

TEST(RecSeedsTest, RecordsByExactNameAndValidAddressesOnly)
{
    for (const char* name : {"zk4", "zk4zam", "zk4cart", "zk4halvn"})
        EXPECT_NE(sh4rec::seeds_for(name), nullptr) << name;
    for (const char* name : {"zk4zamct", "zk", "zk4x", "zk4za", "zk4carts", "", "ZK4"})
        EXPECT_EQ(sh4rec::seeds_for(name), nullptr) << name;

    struct Case {
        uint32_t address;
        bool set;
    };
    const Case cases[] = {
        {0x0C000600, true},  {0x0D000600, true},   // both halves of the 32 MB window
        {0x8C000600, false},                       // a mirror, but not `ram_base`'s window
        {0xE0000600, false}, {0x0E000600, false},  // other areas
        {0x08000600, false},
    };
    for (const Case& k : cases) {
        uint32_t list[] = {k.address};
        sh4rec::Seeds s;
        s.program = list;
        s.program_count = 1;
        auto rec = sh4rec::make(&s);
        uint32_t o = k.address & 0x1FFFFFF;
        bool bit = (rec->program_seeds[o >> 4] >> ((o >> 1) & 7)) & 1;
        EXPECT_EQ(bit, k.set) << std::hex << k.address;
        EXPECT_EQ(rec->interval, 3000000u);
        EXPECT_FALSE(rec->active);
        EXPECT_EQ(rec->flag_epoch, 0u);
        EXPECT_TRUE(std::all_of(rec->page_flags.begin(), rec->page_flags.end(), [](uint8_t f) { return f == 0; }));
    }
}

TEST(RecDiscoverTest, WalksTheStaticControlFlow)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> code;  // at kStart
        std::vector<uint32_t> seeds;
        std::vector<uint32_t> expect;  // offsets from kStart
    };
    const uint32_t o = kStart & 0x1FFFFFF;
    const Case cases[] = {
        {"no valid seed", {0x0009}, {0x8C010000, 0xE0000000}, {}},
        {"seed at an undefined word", {0xFFFF}, {kStart}, {}},
        {"BRA ends the walk after its slot", {0xA001, 0x0009, 0xFFFF, 0x000B, 0x0009, 0xFFFF},
         {kStart}, {0, 2, 6, 8}},
        {"BRA with an undefined slot", {0xAFFE, 0xFFFF}, {kStart}, {0}},
        {"BSR goes on and follows", {0xB001, 0x0009, 0xFFFF, 0x000B, 0x0009, 0xFFFF}, {kStart}, {0, 2, 6, 8}},
        {"BT follows both ways", {0x8901, 0x0009, 0xFFFF, 0x000B, 0x0009, 0xFFFF}, {kStart}, {0, 2, 6, 8}},
        {"a backward loop stops at marked code", {0x7101, 0x8BFD, 0x000B, 0x0009, 0xFFFF}, {kStart}, {0, 2, 4, 6}},
        {"a seed inside walked code adds nothing", {0x0009, 0x0009, 0x000B, 0x0009, 0xFFFF}, {kStart, kStart + 2},
         {0, 2, 4, 6}},
        {"JMP and RTE end after their slot", {0x402B, 0x0009, 0x0009}, {kStart}, {0, 2}},
        // mov.l @(8,pc),r1; jsr @r1; nop; rts; nop; .long kStart + 20; rts; nop
        {"JSR through a literal follows it",
         {0xD102, 0x410B, 0x0009, 0x000B, 0x0009, 0xFFFF, 0x0014, 0x0C01, 0xFFFF, 0xFFFF, 0x000B, 0x0009, 0xFFFF},
         {kStart}, {0, 2, 4, 6, 8, 20, 22}},
        {"a register written after its literal is not followed",
         {0xD102, 0xE100, 0x412B, 0x0009, 0xFFFF, 0xFFFF, 0x0014, 0x0C01, 0xFFFF, 0xFFFF, 0x000B, 0x0009, 0xFFFF},
         {kStart}, {0, 2, 4, 6}},
        // mova @(8,pc),r0; mov.b @(r0,r1),r1; braf r1; nop; .byte 4, 8, -1; rts; nop; rts; nop
        {"BRAF through a table of byte offsets follows each case",
         {0xC701, 0x011C, 0x0123, 0x0009, 0x0804, 0xFFFF, 0x000B, 0x0009, 0x000B, 0x0009, 0xFFFF},
         {kStart}, {0, 2, 4, 6, 12, 14, 16, 18}},
        {"a table register written before BRAF is not followed",
         {0xC702, 0x011C, 0xE100, 0x0123, 0x0009, 0xFFFF, 0x0804, 0xFFFF, 0x000B, 0x0009, 0xFFFF},
         {kStart}, {0, 2, 4, 6, 8}},
    };
    for (const Case& k : cases) {
        Machine m;
        m.load(kStart, k.code);
        std::vector<uint32_t> found = sh4rec::Rec::discover(m.side.flat.ram, 0x0C000000, k.seeds);
        std::vector<uint32_t> expect;
        for (uint32_t e : k.expect)
            expect.push_back(o + e);
        EXPECT_EQ(found, expect) << k.name;
    }

    // The last halfword of RAM: marked, and a branch there has no slot.
    Machine m;
    m.side.write16(0x0DFFFFFE, 0xA000);
    EXPECT_EQ(sh4rec::Rec::discover(m.side.flat.ram, 0x0C000000, {0x0DFFFFFE}),
              std::vector<uint32_t>{0x1FFFFFE});
}

TEST(RecDiscoverTest, TheHashFollowsTheCodeAtTheSameOffsets)
{
    Machine m;
    m.load(kStart, {0x7101, 0x000B, 0x0009, 0xFFFF});
    auto a = sh4rec::Rec::discover(m.side.flat.ram, 0x0C000000, {kStart});
    auto b = sh4rec::Rec::discover(m.side.flat.ram, 0x0C000000, {kStart});
    EXPECT_EQ(a, b);
    uint64_t h = sh4rec::program_hash(a, m.side.flat.ram);
    EXPECT_EQ(h, sh4rec::program_hash(b, m.side.flat.ram));
    m.side.write16(kStart, 0x7102);
    auto c = sh4rec::Rec::discover(m.side.flat.ram, 0x0C000000, {kStart});
    EXPECT_EQ(a, c);
    EXPECT_NE(sh4rec::program_hash(c, m.side.flat.ram), h);
}

TEST(RecPolicyTest, BuildsAfterTheSameProgramWasFoundTwiceFarApart)
{
    struct Step {
        uint64_t at;
        uint16_t first_word;  // written at kStart before the step
        bool ran;
        uint64_t builds;
    };
    const Step steps[] = {
        {1000, 0x7101, false, 0},       // too early for a forced attempt
        {29999999, 0x7101, false, 0},
        {30000000, 0x7101, false, 0},   // first forced discovery: its hash noted
        {45000000, 0x7101, false, 0},   // not forced yet, nothing kept
        {60000001, 0x7102, false, 0},   // forced, another program: noted anew
        {90000002, 0x7102, true, 1},    // forced, the same again: built and run
    };
    Machine m;
    for (const Step& s : steps) {
        std::vector<uint16_t> code = kLoop;
        code[0] = s.first_word;
        m.load(kStart, code);
        EXPECT_EQ(m.at(s.at), s.ran) << s.at;
        EXPECT_EQ(m.rec->builds, s.builds) << s.at;
    }
    // Outside the seed, in the P1 mirror or outside RAM nothing happens.
    m.side.cpu.pc = 0x8C010000;
    EXPECT_FALSE(m.rec->before_instruction(m.side.cpu));
    m.side.cpu.pc = 0xA0000000;
    EXPECT_FALSE(m.rec->before_instruction(m.side.cpu));
}

// A boot far shorter than the forced distance: the program is first looked
// at when the entry is reached, and built one forced distance later, not
// two after the reset.
TEST(RecPolicyTest, TheFirstDiscoveryComesAtTheEntry)
{
    Machine m;
    m.rec->entry_word = kStart;
    m.load(kStart, kLoop);
    struct Step {
        uint64_t at;
        bool ran;
        uint64_t builds;
    };
    for (const Step& s : {Step{6000000, false, 0},    // the entry: its program's hash noted
                          Step{20000000, false, 0},   // not forced yet
                          Step{35999999, false, 0},   // one short of the distance
                          Step{36000000, true, 1}}) { // the same program: built and run
        EXPECT_EQ(m.at(s.at), s.ran) << s.at;
        EXPECT_EQ(m.rec->builds, s.builds) << s.at;
    }
}

// A table without addresses: the entry address once reached and the
// interrupt entry the program runs stand in as seeds, and the program
// behind the interrupt entry's literal jump is found. A loaded state of the
// running game never comes by the entry: being told it is behind does the
// same, and being told again keeps the build.
TEST(RecPolicyTest, TheEntryAndTheInterruptEntrySeedATableWithoutAddresses)
{
    for (bool told : {false, true}) {
        Machine m(std::vector<uint32_t>{});
        m.rec->entry_word = kStart;
        m.load(kStart, kLoop);
        // At VBR + 0x600: mov.l @(4,pc),r1 (the word kStart + 0x40); jmp @r1;
        // nop; then that word.
        const uint32_t vbr = kStart + 0x1000;
        m.side.cpu.vbr = vbr;
        m.load(vbr + 0x600, {0xD101, 0x412B, 0x0009, 0xFFFF, 0x0040, 0x0C01, 0xFFFF});
        m.load(kStart + 0x40, {0x000B, 0x0009, 0xFFFF});
        if (told)
            m.rec->entry_passed();
        else
            EXPECT_FALSE(m.at(0));  // the entry: reached, nothing built
        for (uint64_t at : {30000001ull, 60000002ull}) {
            m.side.cpu.instructions = at;
            m.side.cpu.pc = vbr + 0x600;
            m.rec->before_instruction(m.side.cpu);
        }
        ASSERT_EQ(m.rec->builds, 1u) << told;
        for (uint32_t a : {kStart, vbr + 0x600, kStart + 0x40})
            EXPECT_TRUE(m.rec->is_instr[((a & 0x1FFFFFF) - m.rec->first) >> 1]) << std::hex << a;
        m.rec->entry_passed();
        EXPECT_TRUE(m.rec->active) << told;
    }
}

// Builds kLoop (or `code`) at once.
void build_now(Machine& m, const std::vector<uint16_t>& code = kLoop)
{
    m.load(kStart, code);
    ASSERT_TRUE(m.rec->build(m.side.cpu));
}

TEST(RecWriteWatchTest, CompiledCodeGoesOffAndOnWithItsHalfwords)
{
    struct Step {
        uint16_t value;  // written over the first instruction
        uint64_t changed;
        bool runs;
    };
    const Step steps[] = {
        {0x7101, 0, true},   // the same value: nothing changes
        {0x7105, 1, false},  // different: compiled code is off
        {0x7106, 1, false},  // still different: still one changed halfword
        {0x7101, 0, true},   // back: on again, without a rebuild
    };
    Machine m;
    build_now(m);
    for (const Step& s : steps) {
        m.write16(kStart, s.value);
        EXPECT_EQ(m.rec->changed_count, s.changed) << std::hex << s.value;
        EXPECT_EQ(m.at(1000), s.runs) << std::hex << s.value;
        EXPECT_EQ(m.rec->builds, 1u);
    }
}

// The interpreter's cheap test before the hook: while the build is
// current it declines exactly the PCs the hook would decline, and once the
// code is written it leaves every decision to the hook again.
TEST(RecWriteWatchTest, ThePreCheckDeclinesOnlyWhatTheHookDeclines)
{
    Machine m;
    EXPECT_TRUE(m.rec->may_enter(kStart));
    build_now(m);
    auto hook_enters = [&](uint32_t pc) {
        m.side.cpu.pc = pc;
        m.side.cpu.budget = 1;
        return m.rec->before_instruction(m.side.cpu);
    };
    std::vector<uint32_t> pcs = {0, 0x8C010000, kStart - 2, kStart + 1, kStart + 6, kStart + 0x1000};
    for (uint32_t pc = kStart; pc < kStart + 6; pc += 2)
        pcs.push_back(pc);
    for (uint32_t pc : pcs) {
        bool checked = m.rec->may_enter(pc);
        EXPECT_EQ(checked, hook_enters(pc)) << std::hex << pc;
    }
    m.write16(kStart + 2, 0xAFFC);
    EXPECT_TRUE(m.rec->may_enter(0));
    EXPECT_FALSE(hook_enters(kStart));
    m.write16(kStart + 2, 0xAFFD);
    EXPECT_FALSE(m.rec->may_enter(0));
    EXPECT_TRUE(m.rec->may_enter(kStart));
}

// The interpreter passes over a waiting loop with a recompiler attached
// only where the recompiler would note or enter nothing.
TEST(RecPolicyTest, PassesByOnlyWhereNothingIsNotedOrEntered)
{
    Machine m;
    m.rec->entry_word = kStart + 0x40;
    const uint32_t vbr = m.side.cpu.vbr;
    struct Row {
        uint32_t pc;
        bool by;
    };
    for (const Row& r : {Row{kStart, false},         // a seed
                         Row{kStart + 2, true},      // beside it
                         Row{kStart + 0x40, false},  // the entry, not yet reached
                         Row{vbr + 0x100, false},    // the interrupt entries
                         Row{vbr + 0x600, false},
                         Row{vbr + 0x400, true},
                         Row{0xA0000000, true}})     // outside system RAM
        EXPECT_EQ(m.rec->passes_by(m.side.cpu, r.pc), r.by) << std::hex << r.pc;
    // With a build in force, only where it is entered.
    m.rec->entry_word = 0;
    build_now(m);
    EXPECT_FALSE(m.rec->passes_by(m.side.cpu, kStart));
    EXPECT_TRUE(m.rec->passes_by(m.side.cpu, kStart + 0x1000));
}

// A waiting loop away from the seeds before any build: each slice ends as
// it does without a recompiler, the passed-over passes charged alike.
TEST(RecPolicyTest, AWaitingLoopBeforeTheFirstBuildEndsEachSliceAsWithoutTheRecompiler)
{
    constexpr uint32_t kWait = kStart + 0x200, kWord = kStart + 0x10000;
    // mov.l @r4,r1; tst r1,r1; bt back to the load.
    const std::vector<uint16_t> wait = {0x6142, 0x2118, 0x89FC};
    Machine m;
    Side plain;
    plain.cpu.mem_ops = m.side.cpu.mem_ops;
    std::vector<std::vector<uint64_t>> ends[2];
    int side = 0;
    for (Side* s : {&m.side, &plain}) {
        for (size_t i = 0; i < wait.size(); ++i)
            s->write16(kWait + 2 * static_cast<uint32_t>(i), wait[i]);
        s->write32(kWord, 0);
        s->cpu.r[4] = kWord;
        s->cpu.r[1] = 5;
        s->cpu.pc = kWait;
        std::vector<std::vector<uint64_t>>& out = ends[side++];
        s->flat.on_tick = [&out, s](FlatBus&, int64_t) {
            const sh4::Cpu& c = s->cpu;
            out.push_back({c.pc, c.t, c.r[1], static_cast<uint64_t>(c.budget), c.last_group,
                           static_cast<uint32_t>(c.mem_ops), c.instructions});
        };
        s->flat.slices_left = 4;
        s->cpu.run();
    }
    ASSERT_EQ(ends[0].size(), 4u);
    EXPECT_EQ(ends[0], ends[1]);
    EXPECT_GT(ends[0].back()[6], 3000u);
}

TEST(RecWriteWatchTest, PageRecordsTakeTheFirstWriteAfterArming)
{
    Machine m;
    std::vector<uint32_t> generations(8192, 0);
    uint32_t generation = 7;
    m.rec->page_generation = generations.data();
    m.rec->generation = &generation;
    m.rec->arm_page_tracking();
    EXPECT_EQ(m.rec->page_flags[5], sh4rec::kPageArmed);

    m.rec->write_notify(0x1FFE, 4, 1);  // across pages 1 and 2
    EXPECT_EQ(generations[1], 7u);
    EXPECT_EQ(generations[2], 7u);
    EXPECT_EQ(generations[3], 0u);
    generation = 8;
    m.rec->write_notify(0x2000, 4, 2);  // already recorded since arming
    EXPECT_EQ(generations[2], 7u);
    m.rec->write_notify(0x3000, 0, 3);  // nothing written
    EXPECT_EQ(generations[3], 0u);
    m.rec->write_notify(0x1FFFFFC, 16, 8191);  // stops at the last page
    EXPECT_EQ(generations[8191], 8u);

    // A build clears the armed bits and says so through the epoch.
    uint64_t epoch = m.rec->flag_epoch;
    build_now(m);
    EXPECT_EQ(m.rec->flag_epoch, epoch + 1);
    EXPECT_EQ(m.rec->page_flags[5], 0);
    EXPECT_EQ(m.rec->page_flags[(kStart & 0x1FFFFFF) >> 12], sh4rec::kPageCode);
}

TEST(RecWriteWatchTest, CompiledStoresReportCodePagesAndLeaveAfterChangingCode)
{
    // mov.w r1,@r2 overwrites the instruction after next; the code must
    // leave right after the store with pc on the next instruction. Then a
    // store into a code page that hits no instruction reaches the page
    // records.
    Machine m;
    build_now(m, {0x2211, 0x7301, 0x7401, 0x000B, 0x0009, 0xFFFF});
    sh4::Cpu& c = m.side.cpu;
    c.r[1] = 0x7408;
    c.r[2] = kStart + 4;
    c.budget = 448;
    c.pc = kStart;
    EXPECT_TRUE(m.rec->before_instruction(c));
    EXPECT_EQ(c.pc, kStart + 2);
    EXPECT_EQ(c.instructions, 1u);
    EXPECT_EQ(m.rec->changed_count, 1u);
    EXPECT_EQ(c.r[3], 0u);

    Machine n;
    build_now(n, {0x2211, 0x000B, 0x0009, 0xFFFF});
    std::vector<uint32_t> generations(8192, 0);
    uint32_t generation = 3;
    n.rec->page_generation = generations.data();
    n.rec->generation = &generation;
    n.rec->arm_page_tracking();
    n.side.cpu.r[2] = kStart + 0x100;  // same page, not an instruction
    n.side.cpu.budget = 448;
    EXPECT_TRUE(n.rec->before_instruction(n.side.cpu));
    EXPECT_EQ(generations[(kStart & 0x1FFFFFF) >> 12], 3u);
    EXPECT_EQ(n.rec->changed_count, 0u);

    // mov.l r1,@r2 two bytes before the code page: the store's first page
    // holds no code, its second one does (the store's own halfword). Both
    // pages are recorded and the changed instruction is seen.
    Machine u;
    build_now(u, {0x2212, 0x000B, 0x0009, 0xFFFF});
    std::vector<uint32_t> marks(8192, 0);
    uint32_t now = 5;
    u.rec->page_generation = marks.data();
    u.rec->generation = &now;
    u.rec->arm_page_tracking();
    u.side.cpu.r[1] = 0x12340000;
    u.side.cpu.r[2] = kStart - 2;
    u.side.cpu.budget = 448;
    EXPECT_TRUE(u.rec->before_instruction(u.side.cpu));
    uint32_t page = (kStart & 0x1FFFFFF) >> 12;
    EXPECT_EQ(marks[page - 1], 5u);
    EXPECT_EQ(marks[page], 5u);
    EXPECT_EQ(u.rec->changed_count, 1u);
    EXPECT_EQ(u.side.cpu.pc, kStart + 2);

    // A run of stores into lines of the code page that hold no instruction:
    // the armed page is recorded all the same.
    Machine v;
    build_now(v, {0x2212, 0x1211, 0x7301, 0x7401, 0x7501, 0x000B, 0x0009, 0xFFFF});
    std::vector<uint32_t> seen(8192, 0);
    uint32_t stamp = 9;
    v.rec->page_generation = seen.data();
    v.rec->generation = &stamp;
    v.rec->arm_page_tracking();
    v.side.cpu.r[2] = kStart + 0x800;
    v.side.cpu.budget = 448;
    v.side.cpu.mem_ops = 1000;
    EXPECT_TRUE(v.rec->before_instruction(v.side.cpu));
    EXPECT_EQ(seen[page], 9u);
    EXPECT_EQ(v.side.cpu.instructions, 7u);
}

TEST(RecWriteWatchTest, CompiledStoresNearTheCodeSeeExactlyTheInstructionsTheyCover)
{
    // The code begins 0x10 into its page, so that stores in the same page
    // can begin before it, reach into it and end past it. A store over
    // an instruction switches compiled code off; one beside it does not.
    constexpr uint32_t at = kStart + 0x10;
    struct Case {
        uint16_t op;  // mov.b, mov.w or mov.l r1,@r2
        uint32_t address;
        uint64_t changed;  // instruction halfwords changed
    } cases[] = {
        {0x2212, at + 2, 2},      // over rts and its slot
        {0x2210, at + 5, 1},      // the slot's upper byte
        {0x2211, at + 6, 0},      // the halfword after the last instruction
        {0x2212, at + 6, 0},
        {0x2212, at - 2, 1},      // begins before the code, reaches the store itself
        {0x2212, at - 4, 0},      // ends just before it
        {0x2211, at - 1, 1},      // unaligned, its second byte in the code
        {0x2212, at + 0x100, 0},  // further on in the page
    };
    for (const Case& k : cases) {
        Machine m({at});
        m.load(at, {k.op, 0x000B, 0x0009, 0xFFFF});
        ASSERT_TRUE(m.rec->build(m.side.cpu));
        sh4::Cpu& c = m.side.cpu;
        c.r[1] = 0x12345678;
        c.r[2] = k.address;
        c.budget = 448;
        c.pc = at;
        EXPECT_TRUE(m.rec->before_instruction(c));
        EXPECT_EQ(m.rec->changed_count, k.changed) << std::hex << k.op << " at " << k.address;
    }
}

TEST(RecBuildTest, RunStoppedByAStoreInCompiledCodeEndsAsInterpreted)
{
    // mov.l r1,@r2 to a device that stops the run (as the end of a field
    // does: running and budget cleared); add #1,r3; bra back; nop. Compiled
    // code ends that slice itself: the run must then return at once, as
    // the interpreter's does, not go on in the refilled slice.
    const std::vector<uint16_t> code = {0x2212, 0x7301, 0xAFFC, 0x0009};
    auto stop_at_third = [](int* writes) {
        return [writes](rectest::FlatBus& bus, uint32_t) {
            if (++*writes == 3) {
                bus.cpu->running = 0;
                bus.cpu->budget = 0;
            }
        };
    };
    Machine m;
    build_now(m, code);
    Side ref;
    ref.reset();
    ref.cpu.mem_ops = m.side.cpu.mem_ops;
    for (size_t i = 0; i < code.size(); ++i)
        ref.write16(kStart + 2 * static_cast<uint32_t>(i), code[i]);
    int compiled_writes = 0, interpreted_writes = 0;
    m.side.flat.on_device_write = stop_at_third(&compiled_writes);
    ref.flat.on_device_write = stop_at_third(&interpreted_writes);
    for (Side* s : {&m.side, &ref}) {
        s->flat.slices_left = 100;
        s->cpu.r[2] = 0x1F000000;
        s->cpu.pc = kStart;
        s->cpu.run();
    }
    EXPECT_GT(m.rec->native_instructions, 0u);
    EXPECT_EQ(compiled_writes, 3);
    EXPECT_EQ(interpreted_writes, 3);
    EXPECT_EQ(m.side.cpu.r[3], ref.cpu.r[3]);
    EXPECT_EQ(m.side.cpu.pc, ref.cpu.pc);
    EXPECT_EQ(m.side.cpu.instructions, ref.cpu.instructions);
    EXPECT_EQ(m.side.cpu.budget, ref.cpu.budget);
    EXPECT_EQ(m.side.flat.ticks, ref.flat.ticks);
}

TEST(RecBuildTest, KeepsTwoEarlierBuildsAndTakesOneBack)
{
    Machine m;
    std::vector<uint64_t> hashes;
    for (uint16_t imm = 1; imm <= 4; ++imm) {
        std::vector<uint16_t> code = kLoop;
        code[0] = static_cast<uint16_t>(0x7100 | imm);
        build_now(m, code);
        hashes.push_back(m.rec->hash);
    }
    ASSERT_EQ(m.rec->kept.size(), 2u);
    EXPECT_EQ(m.rec->kept[0].hash, hashes[1]);
    EXPECT_EQ(m.rec->kept[1].hash, hashes[2]);

    // The second program is back in RAM: a check at the seed after the
    // interval takes its build back instead of building.
    std::vector<uint16_t> code = kLoop;
    code[0] = 0x7102;
    m.load(kStart, code);
    m.rec->write_notify(kStart & 0x1FFFFFF, 2, 0);
    m.rec->interval = 8000000;
    EXPECT_TRUE(m.at(8000001));  // not forced, but a whole interval since the last check
    EXPECT_EQ(m.rec->hash, hashes[1]);
    EXPECT_EQ(m.rec->builds, 4u);
    EXPECT_EQ(m.rec->interval, 3000000u);
    EXPECT_EQ(m.rec->kept.size(), 2u);
}

TEST(RecBuildTest, EntryAddressDropsEveryBuild)
{
    // Before the entry only the boot addresses count.
    Machine m;
    m.seeds.boot = m.seed_addresses.data();
    m.seeds.boot_count = 1;
    m.rec->entry_word = kStart + 2;
    build_now(m);
    EXPECT_TRUE(m.rec->active);
    m.side.cpu.pc = kStart + 2;
    m.rec->before_instruction(m.side.cpu);
    EXPECT_TRUE(m.rec->entry_reached);
    EXPECT_FALSE(m.rec->active);
    EXPECT_TRUE(m.rec->kept.empty());
}

TEST(RecBuildTest, LoopHeadsUpTo128BytesBack)
{
    // A BT whose target lies `back` bytes before it, after a run of NOPs.
    struct Case {
        int back;
        size_t spins;
    };
    for (const Case& k : {Case{128, 1}, Case{130, 0}, Case{4, 1}}) {
        int nops = k.back / 2;
        std::vector<uint16_t> code(static_cast<size_t>(nops), 0x0009);
        int disp = (-k.back - 4) / 2;
        code.push_back(static_cast<uint16_t>(0x8900 | (disp & 0xFF)));
        code.push_back(0x000B);
        code.push_back(0x0009);
        code.push_back(0xFFFF);
        Machine m;
        build_now(m, code);
        EXPECT_EQ(m.rec->spins.size(), k.spins) << k.back;
    }
}

TEST(RecRuntimeTest, FloatingPointFunctionsFixTheirResults)
{
    sh4::Cpu c;
    c.reset();
    auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    struct Ftrc {
        float x;
        uint32_t expect;
    };
    for (const Ftrc& k : {Ftrc{2147483520.0f, 0x7FFFFF80}, Ftrc{2147483648.0f, 0x7FFFFFFF},
                          Ftrc{-2147483648.0f, 0x80000000}, Ftrc{std::nanf(""), 0x80000000}, Ftrc{-2.5f, 0xFFFFFFFE}}) {
        c.fr[3] = bits(k.x);
        sh4rec::ftrc(&c, 3);
        EXPECT_EQ(c.fpul, k.expect) << k.x;
    }
    // FSCA ignores FPUL's high half; 0x8000 is half a turn.
    c.fpul = 0xFFFF8000;
    sh4rec::fsca(&c, 5);
    EXPECT_EQ(c.fr[4], bits(sh4::sine_table[0]) ^ 0x80000000);
    EXPECT_EQ(c.fr[5], bits(sh4::sine_table[0x4000]) ^ 0x80000000);

    c.fr[2] = bits(-0.0f);
    sh4rec::fsqrt(&c, 2);
    EXPECT_EQ(c.fr[2], 0x80000000u);
    c.fr[2] = bits(-1.0f);
    sh4rec::fsqrt(&c, 2);
    EXPECT_EQ(c.fr[2], 0x7FC00000u);
    c.fr[2] = bits(4.0f);
    sh4rec::fsrra(&c, 2);
    EXPECT_EQ(c.fr[2], bits(0.5f));

    // FIPR sums in double: 1e8 + 1 - 1e8 is 1.
    float a[4] = {1.0e8f, 1.0f, -1.0e8f, 0.0f}, b[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        c.fr[i] = bits(a[i]);
        c.fr[4 + i] = bits(b[i]);
    }
    sh4rec::fipr(&c, 0x1);  // FV0 . FV4, into FR3
    EXPECT_EQ(c.fr[3], bits(1.0f));

    // FRCHG twice puts both banks back.
    c.fr[0] = 1;
    c.xf[0] = 2;
    uint32_t fpscr = c.fpscr;
    sh4rec::frchg(&c);
    EXPECT_EQ(c.fr[0], 2u);
    EXPECT_EQ(c.fr_bank, 1u);
    sh4rec::frchg(&c);
    EXPECT_EQ(c.fr[0], 1u);
    EXPECT_EQ(c.fr_bank, 0u);
    EXPECT_EQ(c.fpscr, fpscr);
    c.set_fpscr(0x00040001);
}

TEST(RecRuntimeTest, FallbackAtAnOddAddressEntersTheHandler)
{
    Side s;
    s.cpu.vbr = 0x0C000000;
    uint64_t before = s.cpu.instructions;
    sh4rec::fallback(&s.cpu, kStart + 1, 0x7101);
    EXPECT_EQ(s.cpu.expevt, 0x0E0u);
    EXPECT_EQ(s.cpu.spc, kStart + 1);
    EXPECT_EQ(s.cpu.pc, 0x0C000100u);
    EXPECT_EQ(s.cpu.instructions, before);
    EXPECT_EQ(s.cpu.r[1], 0u);
}

} // namespace
} // namespace rectest
