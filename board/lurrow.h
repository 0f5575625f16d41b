// The serial peripheral bus with its DMA: ports A (the serial-to-JVS bridge
// and the JVS I/O board), B and C (the serial converters) and D (empty).
#pragma once

#include "board/jvs.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace orvex2 {

class Tamsel;
struct Scheduler;

// Interrupt causes: transfer complete (normal word), an answer address
// outside system RAM (error word).
inline constexpr uint32_t kIntSerialDone = 1u << 12;
inline constexpr uint32_t kErrSerialAnswer = 1u << 9;

// The game writes a command table into system RAM and starts the DMA; the
// whole table is walked at once and every device answers at once, but the
// answers reach memory only after the time the bus would have taken.
struct Lurrow {
    // A device on port B or C: its memory, a present flag and a second flag.
    struct Converter {
        std::array<uint8_t, 128> memory{};
        uint8_t present = 0;
        uint8_t second = 0;
    };
    static_assert(sizeof(Converter) == 130);

    // An answer waiting to be written; address 0 means it had no place in
    // system RAM.
    struct Answer {
        uint32_t address = 0;
        std::vector<uint32_t> words;
    };

    // The save state holds at most this many answers, so no more are kept:
    // frames past it are still handled but their answers are dropped.
    static constexpr size_t kMaxPending = 64;
    // A table whose last entry never comes ends after this many entries.
    static constexpr uint32_t kMaxEntries = 4096;
    // A frame: its header word and up to 255 data words.
    static constexpr uint32_t kMaxFrame = 4 * 256;

    std::function<uint32_t(uint32_t address)> bus_read;
    // A direct pointer into system RAM for [address, address + length), or null.
    std::function<uint8_t*(uint32_t address, uint32_t length)> ram_window;
    // Tells the recompiler of a direct RAM write.
    std::function<void(uint32_t address, uint32_t length)> written;
    // Ports B and C. Not touched by a reset.
    std::array<Converter, 2> converters{};
    Tamsel* tamsel = nullptr;
    Scheduler* scheduler = nullptr;
    // Set after a single-shot VBLANK-triggered transfer.
    bool vblank_latch = false;
    std::vector<Answer> pending;
    // The answer being built for the current frame.
    std::vector<uint8_t> answer;
    // The current frame's data after its header word.
    const uint8_t* data = nullptr;
    uint32_t data_length = 0;
    // Per converter (B, C): a memory read returns 128 bytes instead of 8.
    std::array<uint8_t, 2> long_read{};

    // The bridge's EEPROM; each board reset refills it from the board's image.
    std::array<uint8_t, 128> eeprom{};
    // Players 1 to 4, written by the front end between fields; a reset keeps
    // them. Players 1 and 2 are adjacent so one 64-bit store sets both.
    std::array<uint32_t, 4> input{};
    // Per JVS node 1 to 31 (block 0 is never addressed).
    std::array<JvsPrefix, 32> prefixes{};
    std::array<std::array<uint8_t, kJvsChannelSize>, kJvsChannels> channels{};
    std::array<uint32_t, kJvsChannels> channel_length{};
    std::array<int32_t, 4> coins{};
    std::array<bool, 4> coin_edge{};  // each slot's coin bit at the last coin report
    // The general-purpose outputs, bytes 0 to 3; they drive nothing.
    uint32_t outputs = 0;

    // Installs the transfer registers in the system register table and the
    // completion in scheduler slot 8. The table must already hold the
    // system chip's own entries.
    void init();
    // The bus's part of the board reset; the board refills the EEPROM.
    void reset();
    // Called by the system chip at VBLANK-out.
    void vblank_out();

    void run_dma();
    void finish_dma();

    // A frame header from address 0x20 to address 0x00.
    void put_header(uint8_t command, uint8_t words);
    void put_word(uint32_t value);
    // The text, then blanks up to `width` bytes; a longer text goes whole.
    void put_text(std::string_view text, size_t width);

    // One JVS request (command bytes only) to `node`; its reply is buffered
    // in `channel`.
    void send_jvs(uint8_t node, uint32_t channel, bool use_prefix, uint32_t length, const uint8_t* payload,
                  bool prefix_first);
    // The channel frame of a reply channel, which empties it.
    void put_channel(uint32_t channel);
    // The I/O board: the reply packet to one request in `reply` (room for
    // kJvsReplySize bytes); its length, or 0 when it does not answer.
    uint32_t jvs_reply(const uint8_t* request, uint32_t length, uint8_t* reply);

private:
    // The register values in the system chip's table, found once by init().
    uint32_t* table_address = nullptr;  // 0x5F6C04
    uint32_t* trigger = nullptr;        // 0x5F6C10
    uint32_t* enable = nullptr;         // 0x5F6C14
    uint32_t* busy = nullptr;           // 0x5F6C18
    uint32_t* control = nullptr;        // 0x5F6C80
    uint32_t* word_mode = nullptr;      // 0x5F6CE8
    // The frame being handled, its words in host order.
    std::array<uint8_t, kMaxFrame> frame{};

    void start();
    uint8_t data_byte(uint32_t index) const { return index < data_length ? data[index] : 0; }
    uint32_t header() const;
    // A header answering the current frame: its sender and recipient swapped.
    void put_reply_header(uint8_t command, uint8_t words);
    bool common_command();
    void bridge_command();
    void bridge_subcommand();
    void converter_command(int which);
    void put_ack(uint8_t x, uint8_t y, uint8_t status);
    void multi_send(uint32_t channel, uint32_t count_at, uint8_t& last_node);
};

} // namespace orvex2
