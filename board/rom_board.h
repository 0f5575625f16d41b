// The ROM board in the cartridge slot: a ROM cartridge or the DIMM board.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvex2 {

struct SerialEeprom;

// One chip of a cartridge layout: copied whole at `offset`, or with
// `interleave` set spread in 16-bit words, chip word k landing at
// offset + 4k so that a partner chip at offset + 2 fills the other half.
struct RomChip {
    const char* name;  // the chip's member name in the set's zip
    uint32_t offset;
    uint32_t size;     // exact
    uint32_t interleave;
};

inline constexpr uint32_t kLayoutAImageSize = 0xB800000;
inline constexpr uint32_t kLayoutBImageSize = 0xB000000;
// The DIMM board's service tick and its information command run once an
// emulated second.
inline constexpr int kDimmTickCycles = 200000000;

// The 16-bit register window 0x5F7000-0x5F70FF, the game image behind it,
// the DIMM board's commands and service tick, and the source side of the
// cartridge DMA.
struct RomBoard {
    // The cartridge's address space, or the DIMM board's memory.
    std::vector<uint8_t> game_image;
    bool disc = false;            // the DIMM board of a disc set
    bool cartridge_kind = false;  // cartridge layout A
    SerialEeprom* serial_eeprom = nullptr;
    std::string error;            // the reason of the last failed load

    // The board's external interrupt line (Tamsel external status bit 3).
    std::function<void(bool)> set_line;
    std::function<bool()> line_raised;
    std::function<uint32_t(uint32_t)> bus_read;
    std::function<void(uint32_t, uint32_t)> bus_write;
    // Re-arms scheduler slot 17; -1 cancels it.
    std::function<void(int)> schedule;

    uint32_t address = 0;       // bits 0-30
    uint32_t dma_address = 0;   // bits 0-30
    uint32_t dma_count = 0;
    bool auto_increment = false;
    uint16_t command = 0;
    uint16_t parameter1 = 0;
    uint16_t parameter2 = 0;
    uint16_t parameter3 = 0;

    // The name server the DIMM board's network block reports, an IPv4
    // address with its first octet in the lowest byte (8.8.8.8 unless the
    // front end sets another).
    uint32_t name_server = 0x08080808;

    // Loads the set named by the zip's file name: a cartridge set's chips
    // or a disc set's game file. False with `error` set on failure.
    bool load(const std::string& zip_path);
    void reset();

    // Accesses of the register window; `address` is the area-0 offset.
    uint16_t read(uint32_t address);
    void write(uint32_t address, uint32_t value, uint32_t size);

    // Scheduler slot 17: the delay to the next tick, 0 to stop.
    int service_tick();

    // What the cartridge DMA takes next at the DMA address, at most `n`
    // bytes: image bytes, a run of 0xFF beyond a cartridge's banked space,
    // or nothing (the rest of the chunk becomes zeros and the DMA address
    // stays).
    struct DmaRun {
        enum Kind { kImage, kFill, kEnd } kind = kEnd;
        const uint8_t* bytes = nullptr;  // kImage
        uint32_t length = 0;
    };
    DmaRun dma_run(uint32_t n) const;

private:
    uint16_t data_word() const;
    void dimm_control(uint32_t value);
    void information_block();
    void write_text(uint32_t at, const char* text);
};

// The rows of the two cartridge layouts, in loading order.
const std::vector<RomChip>& cartridge_layout(bool layout_a);

} // namespace orvex2
