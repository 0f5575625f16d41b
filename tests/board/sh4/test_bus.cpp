// The recording flat-memory bus and the CPU fixture of the SH-4 tests.
#include "tests/board/sh4/test_bus.h"

#include <cstdlib>
#include <cstring>
#include <iomanip>

namespace sh4test {

namespace {

// Addresses from 0xE0000000 up are never RAM. Below that, bits 26-28 must equal 3, so 0x0C000000,
// 0x8C000000 and 0xAC000000 all qualify, while 0xEC000000 does not.
bool in_ram(uint32_t address) { return address <= 0xDFFFFFFF && ((address >> 26) & 7) == 3; }

const char* kind_name(Access::Kind k)
{
    // Indexed directly by the kind, so the order and number of names must match Access::Kind.
    static const char* names[] = {"fetch",  "read8",  "read16",  "read32", "read64", "write8",
                                  "write16", "write32", "write64", "flush",  "tick"};
    return names[k];
}

} // namespace

std::ostream& operator<<(std::ostream& os, const Access& a)
{
    return os << kind_name(a.kind) << "(0x" << std::hex << a.address << ", 0x" << a.value
              << std::dec << ")";
}

// calloc leaves the 32 MB untouched until used.
TestBus::TestBus() : ram_(static_cast<uint8_t*>(std::calloc(0x2000000, 1))) {}

TestBus::~TestBus() { std::free(ram_); }

uint8_t TestBus::peek(uint32_t address) const
{
    // The mask keeps the low 25 bits, the size of the 32 MB block, so 0x0E000000 reads the same
    // byte as 0x0C000000.
    if (in_ram(address))
        return ram_[address & 0x1FFFFFF];
    // A lookup with find leaves the map unchanged, so peeking at an unwritten address adds no
    // entry.
    auto it = other_.find(address);
    return it == other_.end() ? 0 : it->second;
}

void TestBus::poke(uint32_t address, uint8_t value)
{
    if (in_ram(address))
        ram_[address & 0x1FFFFFF] = value;
    else
        other_[address] = value;
}

uint32_t TestBus::peek32(uint32_t address) const
{
    uint32_t v = 0;
    // Starts at the highest address so the first byte ends up lowest: bytes 78 56 34 12 give
    // 0x12345678.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | peek(address + i);
    return v;
}

void TestBus::poke32(uint32_t address, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        poke(address + i, static_cast<uint8_t>(value >> (8 * i)));
}

void TestBus::poke16(uint32_t address, uint16_t value)
{
    poke(address, static_cast<uint8_t>(value));
    poke(address + 1, static_cast<uint8_t>(value >> 8));
}

uint16_t TestBus::fetch16(uint32_t address)
{
    // Built from peek, not read8, so a fetch leaves a single log entry.
    uint16_t v = static_cast<uint16_t>(peek(address) | (peek(address + 1) << 8));
    log.push_back({Access::Fetch, address, v});
    return v;
}

uint8_t TestBus::read8(uint32_t address)
{
    uint8_t v = peek(address);
    log.push_back({Access::Read8, address, v});
    return v;
}

uint16_t TestBus::read16(uint32_t address)
{
    uint16_t v = static_cast<uint16_t>(peek(address) | (peek(address + 1) << 8));
    log.push_back({Access::Read16, address, v});
    return v;
}

uint32_t TestBus::read32(uint32_t address)
{
    uint32_t v = peek32(address);
    log.push_back({Access::Read32, address, v});
    return v;
}

uint64_t TestBus::read64(uint32_t address)
{
    // The upper half is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    uint64_t v = peek32(address) | (uint64_t{peek32(address + 4)} << 32);
    log.push_back({Access::Read64, address, v});
    return v;
}

void TestBus::write8(uint32_t address, uint8_t value)
{
    poke(address, value);
    log.push_back({Access::Write8, address, value});
}

void TestBus::write16(uint32_t address, uint16_t value)
{
    poke16(address, value);
    log.push_back({Access::Write16, address, value});
}

void TestBus::write32(uint32_t address, uint32_t value)
{
    poke32(address, value);
    log.push_back({Access::Write32, address, value});
}

void TestBus::write64(uint32_t address, uint64_t value)
{
    poke32(address, static_cast<uint32_t>(value));
    poke32(address + 4, static_cast<uint32_t>(value >> 32));
    log.push_back({Access::Write64, address, value});
}

void TestBus::flush_store_queue(uint32_t address, const uint32_t data[8])
{
    // The log entry holds just the first word, so all eight are kept here until the next flush
    // overwrites them. The size comes from the member array because `data` is really a pointer.
    // Memory itself is not written.
    std::memcpy(flushed, data, sizeof flushed);
    log.push_back({Access::Flush, address, data[0]});
}

void TestBus::tick()
{
    // Counted before the callback, so the first tick passes 1.
    ++ticks;
    if (on_tick)
        on_tick(ticks);
}

Machine::Machine()
{
    cpu.bus = &bus;
    // The CPU's direct path and the bus share this block, so what a test pokes is what the CPU
    // reads either way.
    cpu.ram = bus.ram();
    cpu.reset();
}

void Machine::load(uint32_t address, std::initializer_list<uint16_t> code)
{
    load(address, std::vector<uint16_t>(code));
}

void Machine::load(uint32_t address, const std::vector<uint16_t>& code)
{
    for (size_t i = 0; i < code.size(); ++i)
        bus.poke16(address + 2 * static_cast<uint32_t>(i), code[i]);
    // The last load decides where execution starts, so load handlers and subroutines before the
    // main program.
    cpu.pc = address;
}

// Hook called by the run loop, with the Machine as its context. An instruction's cost is the drop
// in budget since the previous call: from 100 to 97 records 3.
void Machine::after(void* ctx, sh4::Cpu* cpu, uint32_t, uint32_t)
{
    auto* m = static_cast<Machine*>(ctx);
    m->costs.push_back(m->last_budget_ - cpu->budget);
    m->last_budget_ = cpu->budget;
    // The count is decremented on every call, even when `pc` is what stops the run. A count of 0
    // therefore behaves like 1.
    bool stop = --m->remaining_ <= 0 || (m->use_stop_ && cpu->pc == m->stop_at_);
    if (stop) {
        // What the board's end of field does: the loop ends the slice now.
        cpu->budget = 0;
        cpu->running = 0;
    }
}

void Machine::run(int count)
{
    remaining_ = count;
    use_stop_ = false;
    costs.clear();
    last_budget_ = cpu.budget;
    cpu.after_hook = after;
    cpu.after_ctx = this;
    cpu.run();
    // Removed so that a later direct cpu.run() is neither measured nor stopped by this Machine.
    cpu.after_hook = nullptr;
}

// `pc` is compared only after an instruction, so starting at `address` does not stop at once.
// Hitting the limit is not reported; a test that cares must check `pc`.
void Machine::run_to(uint32_t address, int limit)
{
    stop_at_ = address;
    use_stop_ = true;
    remaining_ = limit;
    costs.clear();
    last_budget_ = cpu.budget;
    cpu.after_hook = after;
    cpu.after_ctx = this;
    cpu.run();
    cpu.after_hook = nullptr;
    use_stop_ = false;
}

// The whole environment is saved, so the destructor puts back the exception flags as well as the
// rounding mode.
HostFpGuard::HostFpGuard() { std::fegetenv(&saved_); }
HostFpGuard::~HostFpGuard() { std::fesetenv(&saved_); }

} // namespace sh4test
