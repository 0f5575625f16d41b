// The lock-step harness: transaction logging, the reference step and the comparison.
#include "tests/sh4rec/lockstep.h"

#include <cstdio>
#include <cstring>

namespace rectest {

namespace {

bool in_ram_area(uint32_t a) { return a < 0xE0000000 && ((a >> 24) & 0x1C) == 0x0C; }
bool polled(uint32_t a) { return (a & 0x1FFFFFFF) == 0x005F6C18; }

std::string hex(uint64_t v)
{
    char b[24];
    std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v));
    return b;
}

} // namespace

std::string describe(const Access& a)
{
    // Indexed by Access::Kind, so the names keep the enum's order.
    static const char* names[] = {"read8", "read16", "read32", "write8", "write16", "write32", "flush", "tick"};
    return std::string(names[a.kind]) + " " + hex(a.address) + " = " + hex(a.value);
}

void LoggingBus::note(Access::Kind k, uint32_t a, uint32_t v)
{
    // RAM and the store queues are the CPU's own: compiled code reaches
    // them without the bus.
    if (k != Access::Tick && k != Access::Flush && (in_ram_area(a) || (a >= 0xE0000000 && a < 0xE4000000)))
        return;
    // Kinds up to Read32 are the reads, by the enum's order; writes to this register are still
    // recorded.
    if (k <= Access::Read32 && polled(a))
        return;
    log.push_back({k, a, v});
}

uint8_t LoggingBus::read8(uint32_t a)
{
    uint8_t v = inner_.read8(a);
    note(Access::Read8, a, v);
    return v;
}

uint16_t LoggingBus::read16(uint32_t a)
{
    uint16_t v = inner_.read16(a);
    note(Access::Read16, a, v);
    return v;
}

uint32_t LoggingBus::read32(uint32_t a)
{
    uint32_t v = inner_.read32(a);
    note(Access::Read32, a, v);
    return v;
}

uint64_t LoggingBus::read64(uint32_t a)
{
    uint64_t v = inner_.read64(a);
    note(Access::Read32, a, static_cast<uint32_t>(v));
    note(Access::Read32, a + 4, static_cast<uint32_t>(v >> 32));
    return v;
}

void LoggingBus::write8(uint32_t a, uint8_t v)
{
    note(Access::Write8, a, v);
    inner_.write8(a, v);
}

void LoggingBus::write16(uint32_t a, uint16_t v)
{
    note(Access::Write16, a, v);
    inner_.write16(a, v);
}

void LoggingBus::write32(uint32_t a, uint32_t v)
{
    note(Access::Write32, a, v);
    inner_.write32(a, v);
}

void LoggingBus::write64(uint32_t a, uint64_t v)
{
    note(Access::Write32, a, static_cast<uint32_t>(v));
    note(Access::Write32, a + 4, static_cast<uint32_t>(v >> 32));
    inner_.write64(a, v);
}

void LoggingBus::flush_store_queue(uint32_t a, const uint32_t data[8])
{
    uint32_t sum = 0;
    // The eight words fold into one value that depends on their order: 1 then 2 gives 33, 2 then 1
    // gives 63.
    for (int i = 0; i < 8; ++i)
        sum = sum * 31 + data[i];
    note(Access::Flush, a, sum);
    inner_.flush_store_queue(a, data);
}

void LoggingBus::tick()
{
    note(Access::Tick, 0, 0);
    inner_.tick();
}

void step_reference(sh4::Cpu& c)
{
    uint32_t a = c.pc;
    // An odd PC is not fetched from; execute_at gets opcode 0 with the odd address.
    uint16_t op = (a & 1) ? 0 : c.fetch(a);
    c.execute_at(a, op);
    if (c.budget <= 0) {
        // The overrun is carried: a budget of -3 starts the next slice at SLICE_CYCLES - 3. The
        // refill comes before the tick so that a bus that sets the budget itself, as FlatBus does
        // at the end of a run, has the last word.
        c.budget += sh4::SLICE_CYCLES;
        c.bus->tick();
        if (c.irq_pending)
            c.accept_interrupt();
    }
}

Lockstep::Lockstep(sh4rec::Rec& real, sh4::Cpu& rec_cpu, LoggingBus& rec_bus, sh4::Cpu& ref_cpu, LoggingBus& ref_bus)
    : real_(real), rec_(rec_cpu), rec_bus_(rec_bus), ref_(ref_cpu), ref_bus_(ref_bus)
{
    // The CPU holds this object in the recompiler's place, so it has to show the same
    // page_flags_at; the copy is made once, here.
    page_flags_at = real.page_flags_at;
}

bool Lockstep::before_instruction(sh4::Cpu& cpu)
{
    // After a mismatch no more compiled code runs, and the first report stands.
    if (!mismatch.empty())
        return false;
    // What the previous instruction or compiled run left is checked before anything else runs, so
    // a wrong result of compiled code shows at the next call.
    if (!sync())
        return false;
    if (build_at && cpu.pc == build_at) {
        // Cleared first, so this builds the program only once, however often the PC comes back
        // here.
        build_at = 0;
        real_.build(cpu);
    }
    uint64_t before = cpu.instructions;
    bool ran = real_.before_instruction(cpu);
    if (ran) {
        ++compiled_runs;
        compiled_instructions += cpu.instructions - before;
    }
    return ran;
}

bool Lockstep::sync(size_t ram_bytes)
{
    if (!mismatch.empty())
        return false;
    // The host's rounding follows the CPU whose instructions run.
    ref_.set_fpscr(ref_.fpscr);
    // An instruction that faults does not raise the count, so a reference stuck in faults would
    // never catch up; after about 100 million steps the count check below reports it.
    uint64_t guard = 0;
    while (ref_.instructions < rec_.instructions && ++guard < 100000000)
        step_reference(ref_);
    // Stepping the reference left the host's rounding set for it; the recompiling CPU runs next
    // and needs its own back.
    rec_.set_fpscr(rec_.fpscr);
    ++compares;
    auto fail = [&](const std::string& what) {
        mismatch = what + " at instruction " + std::to_string(rec_.instructions) + ", PC " + hex(rec_.pc) +
                   " (reference PC " + hex(ref_.pc) + ")";
        return false;
    };
    if (ref_.instructions != rec_.instructions)
        return fail("instruction counts " + std::to_string(ref_.instructions) + " and " +
                    std::to_string(rec_.instructions));
    const auto* a = reinterpret_cast<const uint8_t*>(&ref_);
    const auto* b = reinterpret_cast<const uint8_t*>(&rec_);
    // An instruction that faults is not counted: when compiled code has
    // already entered the exception, the reference has yet to. One step
    // that leaves the count alone catches it up.
    if (ref_.pc != rec_.pc && rec_.pc == rec_.vbr + 0x100) {
        ref_.set_fpscr(ref_.fpscr);
        step_reference(ref_);
        rec_.set_fpscr(rec_.fpscr);
        // A count that moved means the reference executed an ordinary instruction where compiled
        // code had entered the exception handler.
        if (ref_.instructions != rec_.instructions)
            return fail("an exception only compiled code took");
    }
    // Equal records leave the loop at its first test; otherwise it walks four bytes at a time to
    // the word that differs.
    for (size_t at = 0; std::memcmp(a, b, sh4rec::kStateBytes) != 0 && at < sh4rec::kStateBytes; at += 4) {
        uint32_t x, y;
        std::memcpy(&x, a + at, 4);
        std::memcpy(&y, b + at, 4);
        if (x != y)
            return fail("CPU byte offset " + std::to_string(at) + ": " + hex(x) + " (interpreter) vs " + hex(y));
    }
    if (ref_.bank_in_r != rec_.bank_in_r || ref_.fr_bank != rec_.fr_bank)
        return fail("register banks");
    if (ref_bus_.log != rec_bus_.log) {
        size_t i = 0;
        while (i < ref_bus_.log.size() && i < rec_bus_.log.size() && ref_bus_.log[i] == rec_bus_.log[i])
            ++i;
        std::string x = i < ref_bus_.log.size() ? describe(ref_bus_.log[i]) : "nothing";
        std::string y = i < rec_bus_.log.size() ? describe(rec_bus_.log[i]) : "nothing";
        // With the first difference at 10, the dump lists transactions 6 to 17, the interpreter's
        // on the left.
        std::string all;
        // The transactions around the first difference.
        for (size_t k = i > 4 ? i - 4 : 0; k < i + 8 && (k < ref_bus_.log.size() || k < rec_bus_.log.size()); ++k)
            all += "\n  " + (k < ref_bus_.log.size() ? describe(ref_bus_.log[k]) : "-") + " | " +
                   (k < rec_bus_.log.size() ? describe(rec_bus_.log[k]) : "-");
        return fail("bus transaction " + std::to_string(i) + ": " + x + " (interpreter) vs " + y + all);
    }
    // Both logs restart once they agree, so an index in a report counts from the last agreement.
    ref_bus_.log.clear();
    rec_bus_.log.clear();
    if (ram_bytes && std::memcmp(ref_.ram, rec_.ram, ram_bytes) != 0) {
        size_t i = 0;
        // The memcmp has found a difference within ram_bytes, so this search needs no bound.
        while (ref_.ram[i] == rec_.ram[i])
            ++i;
        return fail("system RAM at offset " + hex(i));
    }
    return true;
}

} // namespace rectest
