// A flat 4 GB address space for running SH-4 programs outside the board.
#pragma once

#include "board/sh4/sh4.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sh4run {

// System RAM (0x0C000000 and every address the CPU's direct path treats as
// its mirror) is one 32 MB block, so the direct path and the bus agree.
// Every other address is plain memory in 64 KB pages made on first write;
// unwritten memory reads 0. One address is a port: reading it calls
// `on_port`, which is how the tool's exception handler reaches the host.
class FlatBus : public sh4::Bus {
public:
    FlatBus();
    ~FlatBus() override;
    FlatBus(const FlatBus&) = delete;
    FlatBus& operator=(const FlatBus&) = delete;

    uint16_t fetch16(uint32_t address) override;
    uint8_t read8(uint32_t address) override;
    uint16_t read16(uint32_t address) override;
    uint32_t read32(uint32_t address) override;
    uint64_t read64(uint32_t address) override;
    void write8(uint32_t address, uint8_t value) override;
    void write16(uint32_t address, uint16_t value) override;
    void write32(uint32_t address, uint32_t value) override;
    void write64(uint32_t address, uint64_t value) override;
    void flush_store_queue(uint32_t address, const uint32_t data[8]) override;
    void tick() override;

    // Bulk copies for the loader and the system calls.
    void store(uint32_t address, const uint8_t* data, size_t size);
    void load(uint32_t address, uint8_t* data, size_t size);

    uint8_t* ram() { return ram_; }

    uint32_t port_address = 0;
    std::function<uint32_t()> on_port;
    std::function<void()> on_tick;

private:
    uint8_t* byte(uint32_t address);            // makes the page
    const uint8_t* peek(uint32_t address) const;  // null when the page is absent
    template <typename T> T get(uint32_t address);
    template <typename T> void put(uint32_t address, T value);

    uint8_t* ram_;
    std::vector<std::unique_ptr<uint8_t[]>> pages_;
};

} // namespace sh4run
