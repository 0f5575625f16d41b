// The serial bus on its own: the system chip, a scheduler, a CPU state for
// the interrupt lines and 64 KB of system RAM at 0x0C000000, with a builder
// for command tables and helpers that run transfers.
#pragma once

#include "board/lurrow.h"
#include "board/scheduler.h"
#include "board/sh4/sh4.h"
#include "board/tamsel.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace serialtest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRamBase = 0x0C000000;
constexpr uint32_t kTable = 0x0C001000;
constexpr uint32_t kAnswers = 0x0C008000;  // answer k at kAnswers + 0x400 × k
constexpr uint32_t kPortA = 0, kPortB = 1, kPortC = 2, kPortD = 3;

// A frame header: command, recipient, sender, data words.
constexpr uint32_t frame_header(uint8_t command, uint8_t words, uint8_t to = 0x20, uint8_t from = 0x00)
{
    return command | (to << 8) | (from << 16) | (static_cast<uint32_t>(words) << 24);
}

// Bytes packed little-endian into words, the last one padded with zeros.
inline std::vector<uint32_t> words_of(const Bytes& bytes)
{
    std::vector<uint32_t> words((bytes.size() + 3) / 4);
    // An empty vector's data() may be null, which memcpy must not be given.
    if (!bytes.empty())
        std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

inline Bytes bytes_of(const std::vector<uint32_t>& words)
{
    Bytes bytes(4 * words.size());
    if (!words.empty())
        std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// A command table as the game writes it; the last entry gets bit 31.
struct Table {
    std::vector<uint32_t> words;
    size_t last = 0;

    Table& frame(uint32_t port, uint32_t answer_at, uint32_t header, const std::vector<uint32_t>& data)
    {
        last = words.size();
        words.push_back((port << 16) | static_cast<uint32_t>(data.size()));
        words.push_back(answer_at);
        words.push_back(header);
        words.insert(words.end(), data.begin(), data.end());
        return *this;
    }
    Table& timing(uint32_t port, uint32_t pattern)
    {
        last = words.size();
        words.push_back((port << 16) | (pattern << 8));
        return *this;
    }
};

class SerialBus : public ::testing::Test {
protected:
    sh4::Cpu cpu;
    orvex2::Scheduler scheduler;
    orvex2::Tamsel tamsel;
    orvex2::Lurrow bus;
    Bytes ram = Bytes(64 << 10);
    std::vector<std::pair<uint32_t, uint32_t>> notified;

    SerialBus()
    {
        cpu.reset();
        tamsel.cpu = &cpu;
        tamsel.scheduler = bus.scheduler = &scheduler;
        bus.tamsel = &tamsel;
        bus.bus_read = [this](uint32_t a) {
            const uint8_t* p = window(a, 4);
            uint32_t v = 0;
            if (p)
                std::memcpy(&v, p, 4);
            return v;
        };
        bus.ram_window = [this](uint32_t a, uint32_t length) { return window(a, length); };
        bus.written = [this](uint32_t a, uint32_t length) { notified.emplace_back(a, length); };
        tamsel.init();
        bus.init();
        tamsel.reset();
        bus.reset();
    }

    // The board's rule for direct access, over the small RAM.
    uint8_t* window(uint32_t a, uint32_t length)
    {
        uint32_t region = (a >> 24) & 0x1F;
        uint32_t offset = a & 0x1FFFFFF;
        if (a > 0xDFFFFFFF || region <= 11 || (a & 0x10000000) || uint64_t{offset} + length > ram.size())
            return nullptr;
        return ram.data() + offset;
    }
    uint32_t word(uint32_t a)
    {
        uint32_t v;
        std::memcpy(&v, window(a, 4), 4);
        return v;
    }
    std::vector<uint32_t> words(uint32_t a, size_t count)
    {
        std::vector<uint32_t> v(count);
        std::memcpy(v.data(), window(a, 4 * count), 4 * count);
        return v;
    }
    void put(uint32_t a, const std::vector<uint32_t>& values)
    {
        std::memcpy(window(a, 4 * values.size()), values.data(), 4 * values.size());
    }
    void write_table(Table t, uint32_t at = kTable)
    {
        t.words[t.last] |= 1u << 31;
        put(at, t.words);
        tamsel.write_system(0x5F6C04, at);
    }
    uint32_t reg(uint32_t address) { return tamsel.read_system(address); }
    void set(uint32_t address, uint32_t value) { tamsel.write_system(address, value); }
    void start()
    {
        set(0x5F6C14, 1);
        set(0x5F6C18, 1);
    }
    bool completing() const { return scheduler.pending(orvex2::kSlotSerialBus); }
    // Cycles from now to the completion.
    uint32_t delay() const { return scheduler.slots[orvex2::kSlotSerialBus].due - scheduler.now(); }
    void complete()
    {
        while (completing())
            scheduler.tick();
    }
    // One frame to `port`; the answer as the device built it, before it is
    // cut to whole words.
    Bytes exchange(uint32_t port, uint8_t command, const Bytes& data = {})
    {
        std::vector<uint32_t> d = words_of(data);
        write_table(Table{}.frame(port, kAnswers, frame_header(command, static_cast<uint8_t>(d.size())), d));
        start();
        Bytes answer = bus.answer;
        complete();
        return answer;
    }
    // A bridge subcommand: command 0x86 on port A.
    Bytes bridge(const Bytes& data) { return exchange(kPortA, 0x86, data); }
};

} // namespace serialtest
