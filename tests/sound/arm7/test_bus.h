// A flat-memory ARM7 bus that records every slot access, and a processor fixture on it.
#pragma once

#include "sound/arm7/arm7.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <ostream>
#include <vector>

namespace arm7test {

struct Access {
    enum Kind : uint8_t { Fetch, Read8, Read16, Read32, Write8, Write16, Write32 };
    Kind kind;
    uint32_t address;
    uint32_t value;
    bool operator==(const Access&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Access& a);

// RAM_BYTES of RAM behind the direct windows, mirrored every 16 MB like the
// sound chip's RAM; addresses whose low 24 bits lie above it reach the
// slots, which keep their bytes apart and log every access. The slots
// answer like the sound chip's: read32 rotates an unaligned word.
class TestBus : public arm7::Bus {
public:
    static constexpr uint32_t RAM_BYTES = 0x10000;
    static constexpr uint32_t PAGES = RAM_BYTES / 4096;

    TestBus();

    uint32_t fetch32(uint32_t address) override;
    uint8_t read8(uint32_t address) override;
    uint16_t read16(uint32_t address) override;
    uint32_t read32(uint32_t address) override;
    void write8(uint32_t address, uint32_t value) override;
    void write16(uint32_t address, uint32_t value) override;
    void write32(uint32_t address, uint32_t value) override;

    // Sends every data access and fetch through the slots.
    void close_windows();

    // Unlogged access for setting up and checking memory, by the address
    // the slots would see.
    uint8_t peek8(uint32_t address) const;
    void poke8(uint32_t address, uint8_t value);
    uint32_t peek32(uint32_t address) const;
    void poke32(uint32_t address, uint32_t value);

    std::vector<Access> log;
    uint32_t pages[PAGES] = {};
    uint32_t current_generation = 7;

private:
    uint8_t* byte_at(uint32_t address);
    const uint8_t* byte_at(uint32_t address) const;

    std::vector<uint8_t> ram_;
    std::map<uint32_t, uint8_t> other_;
};

// A released processor in supervisor mode on a TestBus.
class Machine {
public:
    Machine();

    // Writes the words from `address` on and continues there.
    void load(uint32_t address, std::initializer_list<uint32_t> code);
    // Runs exactly one instruction (an FIQ entry included) and returns the
    // cycles it charged.
    int step();
    // Switches to `mode` with the flags, I and F given in `psr`, the way a
    // return from an exception would.
    void enter(uint32_t mode, uint32_t psr = 0);

    TestBus bus;
    arm7::Cpu cpu;
};

} // namespace arm7test
