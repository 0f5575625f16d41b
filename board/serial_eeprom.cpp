// The serial EEPROM device: its image and its bit-level pin protocol.
#include "board/serial_eeprom.h"

#include <cstring>

namespace orvex2 {

namespace {

// Rows 0-13 hold the 112 data bytes; the commands of rows 14 and 15 (the
// password commands among them) reach nothing.
constexpr uint32_t kRows = 14;
constexpr uint8_t kPollByte = 0x55;

uint32_t row_of(uint8_t command) { return (command >> 1) & 0xF; }

} // namespace

void SerialEeprom::load_image(const std::vector<uint8_t>& image)
{
    if (image.size() != kImageSize)
        return;
    const uint8_t* p = image.data();
    answer_to_reset = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    std::memcpy(password1.data(), p + 4, 8);
    std::memcpy(password2.data(), p + 12, 8);
    std::memcpy(data.data(), p + 20, 112);
}

void SerialEeprom::reset()
{
    receive.fill(0);
    clock_level = data_in = data_out_level = reset_level = deselected = clock_changed = false;
    state = kIdle;
    command = byte_count = bit_count = shift = 0;
}

void SerialEeprom::control(bool deselect, bool reset_pin, bool clock_pin, bool data_in_pin)
{
    bool selected_now = true;
    if (deselected) {
        if (deselect) {
            reset_level = reset_pin;
            selected_now = false;
        } else {
            state = kIdle;
            deselected = false;
        }
    } else if (deselect) {
        state = kIdle;
        data_out_level = false;
        deselected = true;
        reset_level = reset_pin;
        selected_now = false;
    }
    if (selected_now) {
        // A rising reset pin starts the answer to reset from its first byte.
        if (reset_pin && !reset_level) {
            state = kAnswerToReset;
            byte_count = bit_count = 0;
        }
        reset_level = reset_pin;
    }

    clock(clock_pin);

    // Data changing while the clock stays high frames a transfer: falling is
    // a start, rising a stop.
    if (clock_level && !clock_changed && !deselected) {
        if (data_in && !data_in_pin) {
            if (state == kIdle)
                state = kCommand;
            shift = byte_count = bit_count = 0;
            data_out_level = false;
        } else if (!data_in && data_in_pin) {
            state = kIdle;
            data_out_level = false;
        }
    }
    data_in = data_in_pin;
}

void SerialEeprom::clock(bool level)
{
    clock_changed = level != clock_level;
    clock_level = level;
    if (deselected || !clock_changed)
        return;
    switch (state) {
    case kAnswerToReset:
        // Shifted out on falling edges, each byte least significant bit first.
        if (!level) {
            if (bit_count == 0)
                shift = static_cast<uint8_t>(answer_to_reset >> (8 * byte_count));
            data_out_level = shift & 1;
            shift >>= 1;
            if (++bit_count == 8) {
                bit_count = 0;
                byte_count = (byte_count + 1) & 3;
            }
        }
        break;
    case kCommand:
    case kPassword:
    case kAcknowledgePoll:
    case kWrite:
        if (level)
            receive_bit();
        break;
    case kRead:
        // Most significant bit first on rising edges; the ninth edge is the
        // master's acknowledge, which moves on to the next byte.
        if (!level)
            break;
        if (bit_count < 8) {
            if (bit_count == 0) {
                uint32_t index = row_of(command) * 8 + byte_count;
                shift = index < data.size() ? data[index] : 0;
            }
            data_out_level = (shift >> 7) & 1;
            shift = static_cast<uint8_t>(shift << 1);
            ++bit_count;
        } else {
            bit_count = 0;
            data_out_level = false;
            if (!data_in)
                ++byte_count;
        }
        break;
    default:
        break;
    }
}

// Eight bits in, most significant first; on the ninth rising edge the
// device acknowledges (data out low) and takes the byte.
void SerialEeprom::receive_bit()
{
    if (bit_count < 8) {
        shift = static_cast<uint8_t>((shift << 1) | (data_in ? 1 : 0));
        ++bit_count;
        return;
    }
    bit_count = 0;
    data_out_level = false;
    take_byte(shift);
}

void SerialEeprom::take_byte(uint8_t byte)
{
    switch (state) {
    case kCommand:
        command = byte;
        state = kPassword;
        break;
    case kPassword:
        receive[byte_count++] = byte;
        if (byte_count == 8) {
            // Rows are counted from the first byte after the poll.
            state = kAcknowledgePoll;
            byte_count = 0;
        }
        break;
    case kAcknowledgePoll:
        if (byte == kPollByte && (command & 0x80))
            state = (command & 0x01) ? kRead : kWrite;
        break;
    case kWrite:
        receive[byte_count++] = byte;
        if (byte_count == 8) {
            // Passwords are received but neither compared nor stored.
            uint32_t row = row_of(command);
            if (command != 0xFC && command != 0xFE && row < kRows)
                std::memcpy(data.data() + row * 8, receive.data(), 8);
            byte_count = 0;
        }
        break;
    default:
        break;
    }
}

} // namespace orvex2
