// The flat test bus and the processor fixture.
#include "tests/sound/arm7/test_bus.h"

#include <bit>
#include <cstring>
#include <iomanip>

namespace arm7test {

std::ostream& operator<<(std::ostream& os, const Access& a)
{
    // Indexed by Access::Kind, so the order has to follow the enum.
    static const char* const names[] = {"fetch", "read8", "read16", "read32",
                                        "write8", "write16", "write32"};
    return os << names[a.kind] << " 0x" << std::hex << a.address << " = 0x" << a.value << std::dec;
}

TestBus::TestBus() : ram_(RAM_BYTES)
{
    // The windows point into ram_, which therefore must not be resized afterwards.
    fetch_base = ram_.data();
    // 0xFFFC: keeps address bits 15-2, a word offset inside RAM.
    fetch_mask = RAM_BYTES - 4;
    data_base = ram_.data();
    data_limit = RAM_BYTES;
    data_mask = 0xFFFFFF;
    page_gen = pages;
    // A pointer, so a test can change current_generation between two steps.
    generation = &current_generation;
}

void TestBus::close_windows()
{
    fetch_base = nullptr;
    data_base = nullptr;
}

uint8_t* TestBus::byte_at(uint32_t address)
{
    uint32_t m = address & 0xFFFFFF;
    // Outside RAM, the first touch creates the byte as zero.
    return m < RAM_BYTES ? &ram_[m] : &other_[m];
}

const uint8_t* TestBus::byte_at(uint32_t address) const
{
    // Static because its address is returned. The const lookup cannot insert, so an untouched byte
    // reads as zero from here.
    static const uint8_t zero = 0;
    uint32_t m = address & 0xFFFFFF;
    if (m < RAM_BYTES)
        return &ram_[m];
    auto it = other_.find(m);
    return it == other_.end() ? &zero : &it->second;
}

uint8_t TestBus::peek8(uint32_t address) const { return *byte_at(address); }
void TestBus::poke8(uint32_t address, uint8_t value) { *byte_at(address) = value; }

uint32_t TestBus::peek32(uint32_t address) const
{
    uint32_t a = address & ~3u;
    // The top byte is widened to unsigned first, as shifting 0x80 by 24 would not fit a signed
    // int.
    return peek8(a) | peek8(a + 1) << 8 | peek8(a + 2) << 16 | uint32_t{peek8(a + 3)} << 24;
}

void TestBus::poke32(uint32_t address, uint32_t value)
{
    uint32_t a = address & ~3u;
    for (int i = 0; i < 4; ++i)
        poke8(a + i, static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t TestBus::fetch32(uint32_t address)
{
    uint32_t v = peek32(address);
    log.push_back({Access::Fetch, address, v});
    return v;
}

uint8_t TestBus::read8(uint32_t address)
{
    uint8_t v = peek8(address);
    log.push_back({Access::Read8, address, v});
    return v;
}

uint16_t TestBus::read16(uint32_t address)
{
    uint32_t a = address & ~1u;
    uint16_t v = static_cast<uint16_t>(peek8(a) | peek8(a + 1) << 8);
    // Logs the address as received, although the bytes came from the aligned halfword.
    log.push_back({Access::Read16, address, v});
    return v;
}

uint32_t TestBus::read32(uint32_t address)
{
    // peek32 drops the low bits itself; they only set the rotation, 8 bits per byte of offset. The
    // log holds the rotated word.
    uint32_t v = std::rotr(peek32(address), 8 * (address & 3));
    log.push_back({Access::Read32, address, v});
    return v;
}

void TestBus::write8(uint32_t address, uint32_t value)
{
    poke8(address, static_cast<uint8_t>(value));
    // Logs the full 32-bit value passed in, not just the byte stored.
    log.push_back({Access::Write8, address, value});
}

void TestBus::write16(uint32_t address, uint32_t value)
{
    poke8(address & ~1u, static_cast<uint8_t>(value));
    poke8((address & ~1u) + 1, static_cast<uint8_t>(value >> 8));
    log.push_back({Access::Write16, address, value});
}

void TestBus::write32(uint32_t address, uint32_t value)
{
    poke32(address, value);
    log.push_back({Access::Write32, address, value});
}

Machine::Machine()
{
    cpu.bus = &bus;
    cpu.reset();
    // Set after reset, so that each test starts from a zero count with the processor running.
    cpu.cycles = 0;
    cpu.running = 1;
}

void Machine::load(uint32_t address, std::initializer_list<uint32_t> code)
{
    uint32_t a = address;
    for (uint32_t word : code) {
        bus.poke32(a, word);
        a += 4;
    }
    // Execution continues at the first word written; the pokes above leave no trace in the log.
    cpu.next_pc = address;
}

int Machine::step()
{
    // Every instruction charges at least 6, so a budget of 1 runs one.
    cpu.cycles = arm7::SLICE_CYCLES - 1;
    cpu.run_slice();
    // The counter starts one cycle short of a slice, so adding 1 gives the charge: an ldr that
    // costs 10 leaves it at 9.
    return cpu.cycles + 1;
}

void Machine::enter(uint32_t mode, uint32_t psr)
{
    // Filled in before the switch, since an exception return takes its flags from spsr.
    cpu.spsr = mode | psr;
    cpu.switch_mode(mode);
}

} // namespace arm7test
