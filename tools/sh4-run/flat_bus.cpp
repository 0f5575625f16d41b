// The flat address space of sh4-run: one RAM block for the direct window, sparse pages elsewhere.
#include "tools/sh4-run/flat_bus.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace sh4run {

namespace {

constexpr uint32_t RAM_SIZE = 0x2000000;
constexpr int PAGE_BITS = 16;
constexpr uint32_t PAGE_SIZE = 1u << PAGE_BITS;

// The same test as the CPU's direct path, without its length check: the
// bus wraps inside the block instead.
bool in_ram(uint32_t address) { return address <= 0xDFFFFFFF && ((address >> 26) & 7) == 3; }

} // namespace

// calloc: the 32 MB stay untouched until the program uses them.
FlatBus::FlatBus()
    : ram_(static_cast<uint8_t*>(std::calloc(RAM_SIZE, 1))), pages_(size_t{1} << (32 - PAGE_BITS))
{
    if (!ram_)
        throw std::bad_alloc();
}

FlatBus::~FlatBus() { std::free(ram_); }

uint8_t* FlatBus::byte(uint32_t address)
{
    if (in_ram(address))
        return ram_ + (address & (RAM_SIZE - 1));
    auto& page = pages_[address >> PAGE_BITS];
    if (!page)
        page.reset(new uint8_t[PAGE_SIZE]());
    return page.get() + (address & (PAGE_SIZE - 1));
}

const uint8_t* FlatBus::peek(uint32_t address) const
{
    if (in_ram(address))
        return ram_ + (address & (RAM_SIZE - 1));
    const auto& page = pages_[address >> PAGE_BITS];
    return page ? page.get() + (address & (PAGE_SIZE - 1)) : nullptr;
}

// Byte by byte when the access straddles a page or the end of RAM, so
// every byte lands where a byte access would.
template <typename T> T FlatBus::get(uint32_t address)
{
    T v = 0;
    const uint8_t* p = peek(address);
    bool contiguous = in_ram(address) ? (address & (RAM_SIZE - 1)) <= RAM_SIZE - sizeof(T)
                                      : (address & (PAGE_SIZE - 1)) <= PAGE_SIZE - sizeof(T);
    if (contiguous) {
        if (p)
            std::memcpy(&v, p, sizeof(T));
        return v;
    }
    for (unsigned i = 0; i < sizeof(T); ++i) {
        const uint8_t* b = peek(address + i);
        v |= static_cast<T>(T{b ? *b : uint8_t{0}} << (8 * i));
    }
    return v;
}

template <typename T> void FlatBus::put(uint32_t address, T value)
{
    bool contiguous = in_ram(address) ? (address & (RAM_SIZE - 1)) <= RAM_SIZE - sizeof(T)
                                      : (address & (PAGE_SIZE - 1)) <= PAGE_SIZE - sizeof(T);
    if (contiguous) {
        std::memcpy(byte(address), &value, sizeof(T));
        return;
    }
    for (unsigned i = 0; i < sizeof(T); ++i)
        *byte(address + i) = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t FlatBus::fetch16(uint32_t address) { return get<uint16_t>(address); }
uint8_t FlatBus::read8(uint32_t address) { return get<uint8_t>(address); }
uint16_t FlatBus::read16(uint32_t address) { return get<uint16_t>(address); }

uint32_t FlatBus::read32(uint32_t address)
{
    if (address == port_address && on_port)
        return on_port();
    return get<uint32_t>(address);
}

uint64_t FlatBus::read64(uint32_t address)
{
    return read32(address) | (uint64_t{read32(address + 4)} << 32);
}

void FlatBus::write8(uint32_t address, uint8_t value) { put(address, value); }
void FlatBus::write16(uint32_t address, uint16_t value) { put(address, value); }
void FlatBus::write32(uint32_t address, uint32_t value) { put(address, value); }

void FlatBus::write64(uint32_t address, uint64_t value)
{
    put(address, static_cast<uint32_t>(value));
    put(address + 4, static_cast<uint32_t>(value >> 32));
}

// A flat space has no store-queue target: write-backs go nowhere.
void FlatBus::flush_store_queue(uint32_t, const uint32_t*) {}

void FlatBus::tick()
{
    if (on_tick)
        on_tick();
}

void FlatBus::store(uint32_t address, const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        *byte(address + static_cast<uint32_t>(i)) = data[i];
}

void FlatBus::load(uint32_t address, uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        const uint8_t* b = peek(address + static_cast<uint32_t>(i));
        data[i] = b ? *b : 0;
    }
}

} // namespace sh4run
