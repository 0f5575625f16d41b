// The spin-loop skip in lock-step with the interpreter: what it measures, what it refuses and that skipped passes change nothing.
#include "tests/sh4rec/flat_machine.h"

#include <gtest/gtest.h>

namespace rectest {
namespace {

constexpr uint32_t kStart = 0x0C010000;
constexpr uint32_t kWord = 0x0C200000;

struct Case {
    const char* name;
    std::vector<uint16_t> code;
    uint32_t r1;
    bool measured;   // at least one pass recorded
    bool disabled;   // refused often enough to give up
    bool checked = true;  // the head has a waiting-loop check at all
};

TEST(RecSpinTest, WaitingLoopsAreSkippedAndOthersRefused)
{
    // Every loop polls @r1 (or writes it) at kStart and leaves with r2 = 1.
    const uint16_t poll[] = {0x6012, 0x2008, 0x89FC};  // mov.l @r1,r0; tst r0,r0; bt start
    const uint16_t tail[] = {0xE201, 0xAFFE, 0x0009, 0xFFFF};
    auto with_tail = [&](std::vector<uint16_t> v) {
        v.insert(v.end(), std::begin(tail), std::end(tail));
        return v;
    };
    const Case cases[] = {
        {"RAM word set later by a device", with_tail({poll[0], poll[1], poll[2]}), kWord, true, false},
        {"the polled register, in its P2 mirror", with_tail({poll[0], poll[1], poll[2]}), 0xA05F6C18, true, false},
        {"another device register", with_tail({poll[0], poll[1], poll[2]}), 0xA05F6C1C, false, true},
        // add #1,r3; mov.l r3,@r1; bt start: a counter that changes, so
        // the head is not checked.
        {"a counter written to RAM", with_tail({0x7301, 0x2132, 0x89FC}), kWord, false, false, false},
        // mov.l @r1,r0; add #1,r0; cmp/eq #1,r0; bt start: the added
        // register is loaded again each pass.
        {"an addition to a loaded word", with_tail({0x6012, 0x7001, 0x8801, 0x89FB}), kWord, true, false},
        // add #1,r3; add #-1,r3; bt start: the count is undone each pass.
        {"a count undone", with_tail({0x7301, 0x73FF, 0x89FC}), 0, true, false},
        // The poll, then dt r3; bf start: only the second way back counts.
        {"a countdown on one way back", with_tail({poll[0], poll[1], poll[2], 0x4310, 0x8BFA}), kWord, true, false},
        // fmov @r1,fr0; tst r0,r0; bt start.
        {"an FMOV load", with_tail({0xF018, 0x2008, 0x89FC}), kWord, false, true},
        // The same poll with an FMOV in the slot of bt/s: the slot runs
        // unseen inside the branch.
        {"an FMOV in a delay slot", with_tail({0x6012, 0x2008, 0x8DFC, 0xF018}), kWord, false, true},
        // pref @r1 in the loop: a store-queue write-back each pass.
        {"a PREF", with_tail({0x0183, 0x2008, 0x89FC}), kWord, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Pair pair;
        pair.load(kStart, k.code);
        for (Side* s : {pair.rec_side.get(), pair.ref_side.get()}) {
            s->cpu.r[1] = k.r1;
            s->cpu.r[3] = 1;
            s->cpu.r[0] = 0;
            s->cpu.t = 1;
            s->bus.write32(0xA05F6C18, 0);
            s->bus.write32(0xA05F6C1C, 0);
            s->bus.log.clear();
            // The word the first loop waits for arrives after 30 slices.
            s->flat.on_tick = [](FlatBus& bus, int64_t tick) {
                if (tick == 30 && bus.ram[kWord & 0x1FFFFFF] == 0)
                    bus.ram[kWord & 0x1FFFFFF] = 1;
            };
        }
        ASSERT_TRUE(pair.run(kStart, 60)) << pair.lockstep->mismatch;
        ASSERT_EQ(pair.rec->spins.size(), k.checked ? 1u : 0u);
        if (!k.checked)
            continue;
        const sh4rec::Spin& spin = *pair.rec->spins[0];
        EXPECT_EQ(spin.head, kStart);
        EXPECT_EQ(spin.successes > 0, k.measured);
        EXPECT_EQ(spin.disabled != 0, k.disabled);
        if (k.measured && k.r1 == kWord) {
            // Passes were skipped from the record, and the loop still left
            // when the word arrived.
            EXPECT_GT(spin.fast_hits, 0u);
            EXPECT_EQ(pair.rec_side->cpu.r[2], 1u);
        }
    }
}

// The memory count is unsigned, as the interpreter's penalty of the first
// accesses reads it: passes are skipped on past its sign bit, as anywhere
// else, and skips stop where it wraps round into the penalty again.
TEST(RecSpinTest, SkipsKeepToTheMemoryCountAcrossItsWraps)
{
    // mov.l @r1,r0; tst r0,r0; bt start; then the tail of the test above.
    const std::vector<uint16_t> poll = {0x6012, 0x2008, 0x89FC, 0xE201, 0xAFFE, 0x0009, 0xFFFF};
    const struct {
        const char* name;
        uint32_t mem_ops;
        int64_t slices;
    } cases[] = {
        {"past the sign bit", 0x7FFFF000u, 120},
        {"round to 0", 0xFFFFF000u, 120},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Pair pair;
        pair.load(kStart, poll);
        pair.rec_side->cpu.r[1] = kWord;
        pair.rec_side->cpu.r[0] = 0;
        pair.rec_side->cpu.t = 1;
        pair.rec_side->cpu.mem_ops = static_cast<int32_t>(k.mem_ops);
        ASSERT_TRUE(pair.run(kStart, k.slices)) << pair.lockstep->mismatch;
        ASSERT_EQ(pair.rec->spins.size(), 1u);
        // About a hundred and fifty passes a slice: skipped, not each one
        // come back to the loop head to be measured again.
        EXPECT_LT(pair.rec->spins[0]->fast_hits + pair.rec->spins[0]->successes, 4u * k.slices);
        EXPECT_LT(static_cast<uint32_t>(pair.rec_side->cpu.mem_ops) - k.mem_ops, 0x80000000u);
    }
}

} // namespace
} // namespace rectest
