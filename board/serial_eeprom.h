// The serial EEPROM device, one on the main board and one on the ROM board.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvex2 {

// A bit-banged EEPROM with an answer to reset, a command byte, an 8-byte
// password, an acknowledge poll and then 8-byte rows read or written. Its
// master drives four pins (deselect, reset, clock, data in) and samples one
// (data out); the board maps them onto the SH-4's port A or a ROM board
// register.
struct SerialEeprom {
    static constexpr size_t kImageSize = 132;

    enum State : uint32_t {
        kIdle = 0,
        kAnswerToReset = 1,
        kCommand = 2,
        kPassword = 3,
        kAcknowledgePoll = 4,
        kRead = 5,
        kWrite = 6,
    };

    uint32_t answer_to_reset = 0x55AA0019;
    std::array<uint8_t, 8> password1{};
    std::array<uint8_t, 8> password2{};
    std::array<uint8_t, 112> data{};
    std::array<uint8_t, 8> receive{};
    bool clock_level = false;
    bool data_in = false;
    bool data_out_level = false;
    bool reset_level = false;
    bool deselected = false;
    bool clock_changed = false;
    uint32_t state = kIdle;
    uint8_t command = 0;
    uint8_t byte_count = 0;
    uint8_t bit_count = 0;
    uint8_t shift = 0;

    // The first 132 bytes: answer-to-reset word (little-endian), both
    // passwords, data. Any other size is ignored.
    void load_image(const std::vector<uint8_t>& image);
    // The board's reset: the pins and the protocol state; the image stays.
    void reset();

    // One write of the four pins.
    void control(bool deselect, bool reset_pin, bool clock_pin, bool data_in_pin);
    // Advances the device on a clock level; edges are where the level changes.
    void clock(bool level);
    bool data_out() const { return data_out_level; }

private:
    void receive_bit();
    void take_byte(uint8_t byte);
};

} // namespace orvex2
