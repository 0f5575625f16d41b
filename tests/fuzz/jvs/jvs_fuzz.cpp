// Fuzzes the serial bus's command table walk (with the bridge, the JVS I/O
// board and the converters behind it) and the I/O board's request handler.
//
// Input: byte 0 chooses the target. Odd: byte 1 holds the word mode and the
// converters' flags, the rest is system RAM from the command table's start;
// the table runs twice before one completion, so answers of two transfers
// queue. Even: bytes 1-8 are the two players' input words, the rest is one
// JVS request, polled twice.
#include "board/lurrow.h"
#include "board/scheduler.h"
#include "board/sh4/sh4.h"
#include "board/tamsel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kRamBase = 0x0C000000;
constexpr size_t kRamSize = 64 << 10;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Harness {
    sh4::Cpu cpu;
    orvex2::Scheduler scheduler;
    orvex2::Tamsel tamsel;
    orvex2::Lurrow bus;
    std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize);

    Harness()
    {
        cpu.reset();
        tamsel.cpu = &cpu;
        tamsel.scheduler = bus.scheduler = &scheduler;
        bus.tamsel = &tamsel;
        bus.bus_read = [this](uint32_t a) {
            uint32_t v = 0;
            if (const uint8_t* p = window(a, 4))
                std::memcpy(&v, p, 4);
            return v;
        };
        bus.ram_window = [this](uint32_t a, uint32_t length) { return window(a, length); };
        bus.written = [this](uint32_t a, uint32_t length) {
            check(window(a, length) != nullptr);
        };
        tamsel.init();
        bus.init();
    }

    uint8_t* window(uint32_t a, uint32_t length)
    {
        uint32_t region = (a >> 24) & 0x1F;
        uint32_t offset = a & 0x1FFFFFF;
        if (a > 0xDFFFFFFF || region <= 11 || (a & 0x10000000) || uint64_t{offset} + length > ram.size())
            return nullptr;
        return ram.data() + offset;
    }

    void fresh()
    {
        scheduler.clear();
        tamsel.reset();
        bus.reset();
        bus.converters = {};
        bus.input = {};
        std::memset(ram.data(), 0, ram.size());
    }

    void check_state() const
    {
        check(bus.pending.size() <= orvex2::Lurrow::kMaxPending);
        for (uint32_t used : bus.channel_length)
            check(used <= orvex2::kJvsChannelSize);
    }
};

Harness& harness()
{
    static Harness h;
    return h;
}

void table_walk(Harness& h, const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    uint8_t mode = data[0];
    std::memcpy(h.ram.data(), data + 1, std::min(size - 1, h.ram.size()));
    h.tamsel.write_system(0x5F6CE8, mode & 1);
    h.bus.converters[0].present = (mode >> 1) & 1;
    h.bus.converters[0].second = (mode >> 2) & 1;
    h.bus.converters[1].present = (mode >> 3) & 1;
    h.tamsel.write_system(0x5F6C04, kRamBase);
    h.tamsel.write_system(0x5F6C14, 1);
    for (int k = 0; k < 2; ++k) {
        h.tamsel.write_system(0x5F6C18, 1);
        h.check_state();
    }
    h.bus.finish_dma();
    h.check_state();
    check(h.tamsel.read_system(0x5F6C18) == 0);
}

void request(Harness& h, const uint8_t* data, size_t size)
{
    if (size >= 8) {
        std::memcpy(h.bus.input.data(), data, 8);
        data += 8;
        size -= 8;
    }
    uint32_t length = static_cast<uint32_t>(std::min<size_t>(size, orvex2::kJvsPacketSize));
    uint8_t reply[orvex2::kJvsReplySize];
    for (int k = 0; k < 2; ++k) {
        uint32_t n = h.bus.jvs_reply(data, length, reply);
        check(n <= orvex2::kJvsReplySize);
        if (n == 0)
            continue;
        // E0 00 L, L bytes with the checksum last.
        check(n >= 5 && reply[0] == 0xE0 && reply[1] == 0x00 && reply[2] == n - 3);
        uint8_t sum = 0;
        for (uint32_t i = 1; i + 1 < n; ++i)
            sum = static_cast<uint8_t>(sum + reply[i]);
        check(sum == reply[n - 1]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Harness& h = harness();
    h.fresh();
    if (data[0] & 1)
        table_walk(h, data + 1, size - 1);
    else
        request(h, data + 1, size - 1);
    return 0;
}
