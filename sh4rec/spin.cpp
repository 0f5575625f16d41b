// The spin-loop skip: one pass of a waiting loop measured in the interpreter, then whole passes skipped at once.
#include "sh4rec/rec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sh4rec {

namespace {

// Shortens waiting loops by running one pass in the interpreter, proving that it changes nothing
// but the counters, and then charging many passes to those counters at once. While a pass is
// measured, an access hook records what it read and gives up on any access that could have an
// effect. A proven pass is kept in one of the loop's two slots with its starting state, watched
// values and costs. Later entries that match a slot skip without measuring again, while a slot
// that no longer matches is dropped. Loops that are refused too often are disabled.
constexpr uint32_t kPolledRegister = 0x005F6C18;
// Bounds the whole measurement, both passes together when a second one is needed.
constexpr int kMaxSteps = 128;
constexpr size_t kMaxWatched = 64;
// What a state dump compares: the CPU record up to `mem_ops`.
constexpr size_t kDumpBytes = 696;

// Instructions whose effects the access watcher does not see: FMOV to or
// from memory (straight to the bus), PREF (a store-queue write-back) and
// SLEEP (board time). A pass holding one cannot be skipped.
bool unwatched(uint16_t op)
{
    return (op >= 0xF000 && (op & 15) >= 6 && (op & 15) <= 11) || (op & 0xF0FF) == 0x0083 || op == 0x001B;
}

bool delayed_branch(uint16_t op)
{
    uint32_t top = op >> 12;
    // The masks cover pairs: 0xFD00 takes BT/S and BF/S, and 0xF0DF takes JSR with JMP, then BSRF
    // with BRAF.
    return top == 0xA || top == 0xB || (op & 0xFD00) == 0x8D00 || op == 0x000B || op == 0x002B ||
           (op & 0xF0DF) == 0x400B || (op & 0xF0DF) == 0x0003;
}

// Matches top bytes 0x0C to 0x0F in each mirror below 0xE0, so 0x8C010000 and 0xAC010000 count as
// RAM while 0xEC000000 does not.
bool in_ram_area(uint32_t a) { return a < 0xE0000000 && ((a >> 24) & 0x1C) == 0x0C; }
bool polled_register(uint32_t a) { return (a & 0x1FFFFFFF) == kPolledRegister; }

// RAM read byte by byte so that a wide value at the very end wraps inside
// the 32 MB instead of reaching past them.
uint32_t ram_value(const uint8_t* ram, uint32_t address, uint32_t size)
{
    uint32_t o = address & 0x1FFFFFF, v = 0;
    for (uint32_t k = 0; k < size; ++k)
        v |= uint32_t{ram[(o + k) & 0x1FFFFFF]} << (8 * k);
    return v;
}

uint32_t bus_value(sh4::Cpu& cpu, uint32_t address, uint32_t size)
{
    switch (size) {
    case 1: return cpu.bus->read8(address);
    case 2: return cpu.bus->read16(address);
    default: return cpu.bus->read32(address);
    }
}

uint32_t current_value(sh4::Cpu& cpu, uint32_t address, uint32_t size)
{
    // The bus branch only ever meets the polled register, the one address outside RAM that
    // `spin_watch` records.
    return in_ram_area(address) ? ram_value(cpu.ram, address, size) : bus_value(cpu, address, size);
}

struct WatchContext {
    sh4::Cpu* cpu;
    // Once false it stays false for the measurement, and later accesses are ignored.
    bool keep = true;
    std::vector<WatchedAccess> list;
};

bool env_noskip()
{
    // Set to anything, the variable turns off both the slot lookup and the skipping; passes are
    // still measured, so each entry simply interprets the loop.
    static const bool on = std::getenv("ZK4_REC_NOSKIP") != nullptr;
    return on;
}

// ZK4_REC_SPINDBG: the loop head whose failures are logged, or 0.
uint32_t spin_debug_head()
{
    static const uint32_t head = [] {
        const char* s = std::getenv("ZK4_REC_SPINDBG");
        return s ? static_cast<uint32_t>(std::strtoul(s, nullptr, 16)) : 0u;
    }();
    return head;
}

bool spin_debug_on()
{
    static const bool on = std::getenv("ZK4_REC_SPINDBG") != nullptr;
    return on;
}

template <typename T> T field(const uint8_t* state, size_t offset)
{
    T v;
    std::memcpy(&v, state + offset, sizeof v);
    return v;
}

// Adds the skipped passes from a recorded slot.
void skip_from(sh4::Cpu& cpu, const SpinSlot& slot)
{
    int64_t c = slot.cycles, d = slot.mem_delta;
    // At least one cycle of budget is left over, so the slice still ends by running code: with a
    // budget of 100 and 12 cycles a pass, 99 / 12 gives 8 passes and leaves 4. `c` is never 0, as
    // `skip_spin` records no pass without a positive cost.
    int64_t n = (static_cast<int64_t>(cpu.budget) - 1) / c;
    if (d != 0) {
        // The count is unsigned, as the interpreter's penalty reads it:
        // passes measured in the first accesses' penalty are skipped only
        // up to its end, and those measured past it only up to where the
        // count wraps round into it again.
        const uint32_t ops = static_cast<uint32_t>(cpu.mem_ops);
        if (slot.below3 != (ops <= 2 ? 1 : 0))
            return;
        int64_t end = slot.below3 ? 3 : int64_t{1} << 32;
        // With a count of 1 and one access a pass, (3 - 1) / 1 allows two passes, which end
        // exactly at 3.
        int64_t limit = (end - static_cast<int64_t>(ops)) / d;
        if (n > limit)
            n = limit;
    }
    if (n <= 0)
        return;
    cpu.instructions += static_cast<uint64_t>(n * slot.steps);
    cpu.budget -= static_cast<int32_t>(n * c);
    cpu.mem_ops = static_cast<int32_t>(static_cast<uint32_t>(cpu.mem_ops) + static_cast<uint32_t>(n * d));
}

void snapshot(const sh4::Cpu& cpu, std::array<uint8_t, kStateBytes>& out)
{
    std::memcpy(out.data(), static_cast<const void*>(&cpu), kStateBytes);
}

} // namespace

// Installed as the CPU's access hook while a pass is measured.
void spin_watch(void* ctx, uint32_t address, uint32_t size, uint32_t is_write, uint32_t value)
{
    auto& w = *static_cast<WatchContext*>(ctx);
    if (!w.keep)
        return;
    uint32_t current;
    if (!in_ram_area(address)) {
        // Writes outside RAM may have side effects, and other registers may change unnoticed, so
        // either one rules out the pass.
        if (is_write || !polled_register(address)) {
            w.keep = false;
            return;
        }
        current = bus_value(*w.cpu, address, size);
    } else {
        current = ram_value(w.cpu->ram, address, size);
        // Size 4 is set apart because shifting a 32-bit value by 32 is undefined.
        uint32_t mask = size == 4 ? 0xFFFFFFFF : (1u << (8 * size)) - 1;
        // A write is harmless only if it stores what is already there. The comparison means
        // something only when the hook runs before the write lands.
        if (is_write && (value & mask) != current) {
            w.keep = false;
            return;
        }
    }
    if (w.list.size() >= kMaxWatched) {
        w.keep = false;
        return;
    }
    w.list.push_back({address, size, current});
}

bool same_state(const uint8_t* a, const uint8_t* b)
{
    // The three ranges are the state that must repeat. Counters that a pass itself moves, such as
    // `budget`, must stay outside them, or no pass could ever match; keep this in mind when
    // reordering the CPU record.
    constexpr size_t regs_end = offsetof(sh4::Cpu, sq) + sizeof(sh4::Cpu::sq);
    constexpr size_t irq_from = offsetof(sh4::Cpu, ipra), irq_to = offsetof(sh4::Cpu, irq_pending) + 4;
    constexpr size_t evt_from = offsetof(sh4::Cpu, intevt), evt_to = offsetof(sh4::Cpu, last_group) + 4;
    return std::memcmp(a, b, regs_end) == 0 && std::memcmp(a + irq_from, b + irq_from, irq_to - irq_from) == 0 &&
           std::memcmp(a + evt_from, b + evt_from, evt_to - evt_from) == 0;
}

// Returns false when the caller should enter the loop in compiled code, either because the loop is
// disabled or because a recorded pass matched. Returns true when instructions were interpreted
// here, so that the CPU has moved on, whether or not the measurement succeeded.
bool Rec::skip_spin(Spin& spin)
{
    sh4::Cpu& c = *cpu;
    if (spin.disabled)
        return false;
    // Set before any comparison or snapshot, so that recorded and current states both stand at the
    // loop head.
    c.pc = spin.head;
    constexpr size_t group_at = offsetof(sh4::Cpu, last_group);

    if (!env_noskip()) {
        for (SpinSlot& slot : spin.slots) {
            // A slot recorded under another issue group is passed over but stays valid, since the
            // loop may be entered that way again.
            if (!slot.valid || field<uint32_t>(slot.state.data(), group_at) != c.last_group)
                continue;
            bool same = true;
            for (const WatchedAccess& a : slot.watch) {
                if (current_value(c, a.address, a.size) != a.value) {
                    same = false;
                    break;
                }
            }
            if (!same || !same_state(slot.state.data(), reinterpret_cast<const uint8_t*>(&c))) {
                // Same group but different memory or registers: the recording is stale, and the
                // pass is measured anew below.
                slot.valid = 0;
                continue;
            }
            ++spin.fast_hits;
            skip_from(c, slot);
            return false;
        }
    }

    // Measure one pass (two when only the issue group differs after one).
    std::array<uint8_t, kStateBytes> before;
    snapshot(c, before);
    WatchContext watch{&c};
    watch.list.reserve(kMaxWatched);
    sh4::Cpu::AccessHook saved_hook = c.access_hook;
    void* saved_ctx = c.access_ctx;
    c.access_hook = &spin_watch;
    c.access_ctx = &watch;
    int passes = 1, executed = 0;
    const char* failure = nullptr;
    for (;;) {
        // These tests stop a loop that leaves RAM, runs out of budget or does not come back to its
        // head within the step limit. What has run so far is real execution and is kept.
        if (c.budget < 1 || executed == kMaxSteps || !in_ram_area(c.pc)) {
            failure = "watch or flow refused";
            break;
        }
        uint32_t address = c.pc;
        uint16_t op = 0;
        if (!(address & 1)) {
            std::memcpy(&op, c.ram + (address & 0x1FFFFFF), 2);
            if (unwatched(op))
                watch.keep = false;
            // The slot of a delayed branch runs inside it, unfetched here.
            if (delayed_branch(op) && (address & 0x1FFFFFF) < 0x1FFFFFC) {
                uint16_t slot;
                std::memcpy(&slot, c.ram + (address & 0x1FFFFFF) + 2, 2);
                if (unwatched(slot))
                    watch.keep = false;
            }
        }
        c.execute_at(address, op);
        ++executed;
        ++fallback_instructions;
        if (c.pc != spin.head)
            continue;
        // A refused access is acted on only here, at the head, so the pass is completed first.
        if (!watch.keep) {
            failure = "watch or flow refused";
            break;
        }
        std::array<uint8_t, kStateBytes> now;
        snapshot(c, now);
        uint32_t group_before = field<uint32_t>(before.data(), group_at);
        // The issue group is made equal before the comparison, because a difference there alone is
        // handled separately below.
        std::memcpy(now.data() + group_at, &group_before, 4);
        if (!same_state(before.data(), now.data())) {
            failure = "state changed";
            break;
        }
        if (c.last_group != group_before) {
            if (passes == 2) {
                failure = "state changed";
                break;
            }
            // A second pass may bring the group back to its starting value. `before` is not taken
            // again, so cycles, steps and accesses then cover both passes as one unit.
            passes = 2;
            continue;
        }
        break;
    }
    // Every way out of the loop comes through here; the hook must not outlive `watch`, which is a
    // local.
    c.access_hook = saved_hook;
    c.access_ctx = saved_ctx;

    if (failure) {
        if (spin_debug_on() && spin_debug_head() == spin.head && spin.refusals <= 11) {
            std::fprintf(stderr, "spin %08X: %s after %d instructions, PC %08X\n", spin.head, failure, executed, c.pc);
            if (std::strcmp(failure, "state changed") == 0) {
                const uint8_t* now = reinterpret_cast<const uint8_t*>(&c);
                for (size_t at = 0; at < kDumpBytes; at += 4) {
                    uint32_t a = field<uint32_t>(before.data(), at), b = field<uint32_t>(now, at);
                    if (a != b)
                        std::fprintf(stderr, "  byte offset %zu: %08X -> %08X\n", at, a, b);
                }
            }
        }
        ++spin.refusals;
        // Refusals are weighed against useful entries: a loop that has never succeeded is disabled
        // at its eighth refusal, and each hit or success allows four more.
        if (spin.refusals >= 4 * (spin.fast_hits + spin.successes + 2))
            spin.disabled = 1;
        return true;
    }

    ++spin.successes;
    int64_t cycles = static_cast<int64_t>(field<int32_t>(before.data(), offsetof(sh4::Cpu, budget))) - c.budget;
    if (cycles <= 0)
        return true;
    const uint32_t mem_before = field<uint32_t>(before.data(), offsetof(sh4::Cpu, mem_ops));
    const uint32_t mem_after = static_cast<uint32_t>(c.mem_ops);
    int64_t delta = static_cast<int64_t>(mem_after - mem_before);
    // A pass that crosses the end of the first accesses' penalty has a cost that does not repeat,
    // so it is not recorded. A count going from 2 to 3 is accepted, from 2 to 4 refused, and so is
    // one that wraps round to 3 or less.
    if (delta != 0 && (mem_before <= 2) != (mem_after <= 3))
        return true;

    uint32_t g = field<uint32_t>(before.data(), group_at);
    auto has_group = [&](const SpinSlot& s) { return s.valid && field<uint32_t>(s.state.data(), group_at) == g; };
    SpinSlot* slot;
    // A slot with the same group is replaced first, so that no two valid slots share one; then a
    // free slot is taken, and when both hold other groups they are overwritten in turn.
    if (has_group(spin.slots[0])) {
        slot = &spin.slots[0];
    } else if (spin.slots[0].valid) {
        if (!spin.slots[1].valid || has_group(spin.slots[1])) {
            slot = &spin.slots[1];
        } else {
            slot = &spin.slots[spin.next];
            spin.next ^= 1;
        }
    } else {
        slot = has_group(spin.slots[1]) ? &spin.slots[1] : &spin.slots[0];
    }
    slot->valid = 1;
    slot->below3 = mem_before <= 2 ? 1 : 0;
    // The state at the start of the pass is kept, since that is what the next entry at the head is
    // compared with.
    slot->state = before;
    slot->watch = std::move(watch.list);
    slot->cycles = cycles;
    slot->mem_delta = delta;
    // Taken from the CPU's own counter, because `executed` counts a delayed branch and its slot as
    // one.
    slot->steps = static_cast<int64_t>(c.instructions - field<uint64_t>(before.data(), offsetof(sh4::Cpu, instructions)));
    // The CPU is back at the head in the state just recorded, so the skip can be applied at once.
    if (!env_noskip())
        skip_from(c, *slot);
    return true;
}

} // namespace sh4rec
