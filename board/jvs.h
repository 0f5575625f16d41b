// The serial-to-JVS bridge and the JVS I/O board behind port A of the serial
// bus: the input word's bits, the sizes of their buffers, and the texts the
// serial devices answer with.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvex2 {

// A player's input word as the I/O board reads it. Bits 8-15 are the JVS
// player switch byte 1, bits 0-7 switch byte 2; a set bit is pressed.
namespace jvs_input {
inline constexpr uint32_t kPush3 = 1u << 7;
inline constexpr uint32_t kPush2 = 1u << 8;
inline constexpr uint32_t kPush1 = 1u << 9;
inline constexpr uint32_t kRight = 1u << 10;
inline constexpr uint32_t kLeft = 1u << 11;
inline constexpr uint32_t kDown = 1u << 12;
inline constexpr uint32_t kUp = 1u << 13;
inline constexpr uint32_t kService = 1u << 14;
inline constexpr uint32_t kStart = 1u << 15;
inline constexpr uint32_t kTest = 1u << 18;  // read from player 1's word only
inline constexpr uint32_t kCoin = 1u << 19;  // player p's word carries coin slot p
} // namespace jvs_input

// Opposite directions cancel before a switch report: up with down, then left
// with right, as a real lever cannot give both.
constexpr uint32_t jvs_clean_input(uint32_t word)
{
    constexpr uint32_t vertical = jvs_input::kUp | jvs_input::kDown;
    constexpr uint32_t horizontal = jvs_input::kLeft | jvs_input::kRight;
    if ((word & vertical) == vertical)
        word &= ~vertical;
    if ((word & horizontal) == horizontal)
        word &= ~horizontal;
    return word;
}

inline constexpr uint32_t kJvsChannels = 32;
// A reply channel holds records of {0x01, 0x00, n, n reply bytes}.
inline constexpr uint32_t kJvsChannelSize = 258;
// One request as the bridge hands it to the chain, prefix included.
inline constexpr uint32_t kJvsPacketSize = 256;
// E0 00 L and the L bytes that follow: L is one byte.
inline constexpr uint32_t kJvsReplySize = 3 + 255;
// The node that answers; 255 is the broadcast address.
inline constexpr uint8_t kJvsNode = 1;
inline constexpr uint8_t kJvsBroadcast = 255;

// A byte string the bridge puts before or after the requests to one node.
struct JvsPrefix {
    uint8_t length = 0;
    std::array<uint8_t, 255> bytes{};
};

// Texts of the board's maker that no file here gives: neutral placeholders
// of the right lengths, kept together so the real texts can replace them.
namespace placeholder {
// Answered by every serial device to command 0x82: 28 bytes in the first
// frame, 20 in the second.
inline constexpr std::string_view kSerialIdentification = "SERIAL DEVICE PLACEHOLDER ID                    ";
// The converters' text field in their 0x01 and 0x02 answers (60 bytes,
// padded with blanks).
inline constexpr std::string_view kConverterText = "PLACEHOLDER";
// The I/O board's part number in its identify reply.
inline constexpr std::string_view kIoBoardPartNumber = "000-00000";
static_assert(kSerialIdentification.size() == 48);
static_assert(kConverterText.size() <= 60);
static_assert(kIoBoardPartNumber.size() == 9);
} // namespace placeholder

} // namespace orvex2
