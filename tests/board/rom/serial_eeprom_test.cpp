// The serial EEPROM's bit-level protocol, driven as the game drives it: the
// bare device, the main board's through SH-4 port A, and the ROM board's
// through its two registers.
#include "board/board.h"
#include "board/serial_eeprom.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using orvex2::SerialEeprom;

// Answer-to-reset 0x12345678, passwords 0xA0.., data byte k = 0x40 + k.
std::vector<uint8_t> image()
{
    std::vector<uint8_t> bytes(SerialEeprom::kImageSize);
    const uint8_t word[] = {0x78, 0x56, 0x34, 0x12};
    std::copy(word, word + 4, bytes.begin());
    for (size_t k = 4; k < 20; ++k)
        bytes[k] = static_cast<uint8_t>(0xA0 + k);
    for (size_t k = 0; k < 112; ++k)
        bytes[20 + k] = static_cast<uint8_t>(0x40 + k);
    return bytes;
}

// One device and the pins that reach it.
struct Instance {
    std::string name;
    std::unique_ptr<orvex2::Board> board;  // null for the bare device
    std::unique_ptr<SerialEeprom> bare;
    SerialEeprom* device = nullptr;
    std::function<void(bool deselect, bool reset, bool clock, bool data)> pins;
    std::function<bool()> data_out;
    std::function<uint32_t()> raw;  // what the master's input register reads
    uint32_t raw_deselected = 0;    // ... while the device is deselected
    uint32_t raw_idle = 0;          // ... while it is selected and idle
};

std::unique_ptr<orvex2::Board> board_with_image()
{
    auto b = std::make_unique<orvex2::Board>(std::vector<uint8_t>(2 << 20), image(), std::vector<uint8_t>{});
    b->reset();
    return b;
}

std::vector<std::unique_ptr<Instance>> instances()
{
    std::vector<std::unique_ptr<Instance>> all;

    auto bare = std::make_unique<Instance>();
    bare->name = "device";
    bare->bare = std::make_unique<SerialEeprom>();
    bare->bare->load_image(image());
    SerialEeprom* d = bare->device = bare->bare.get();
    bare->pins = [d](bool s, bool r, bool c, bool i) { d->control(s, r, c, i); };
    bare->data_out = [d] { return d->data_out(); };
    bare->raw = [d] { return uint32_t{d->data_out()}; };
    all.push_back(std::move(bare));

    // Port A: bit 5 deselect, bit 4 reset, bit 2 clock, bit 3 data in; the
    // input reads data out on bit 3 and 1 on bit 0.
    auto port = std::make_unique<Instance>();
    port->name = "port A";
    port->board = board_with_image();
    orvex2::Board* pb = port->board.get();
    port->device = &pb->main_serial_eeprom;
    port->pins = [pb](bool s, bool r, bool c, bool i) {
        pb->store16(0xFF800030, (s ? 0x20 : 0) | (r ? 0x10 : 0) | (c ? 4 : 0) | (i ? 8 : 0));
    };
    port->raw = [pb] { return pb->load16(0xFF800030); };
    port->data_out = [pb] { return (pb->load16(0xFF800030) >> 3) & 1; };
    port->raw_deselected = 9;
    port->raw_idle = 1;
    all.push_back(std::move(port));

    // The ROM board: 0x5F7078 bit 2 deselect, bit 3 reset, bit 1 clock, bit
    // 0 data in; 0x5F707C bit 15 data out.
    auto rom = std::make_unique<Instance>();
    rom->name = "ROM board";
    rom->board = board_with_image();
    orvex2::Board* rb = rom->board.get();
    rom->device = &rb->rom_serial_eeprom;
    rom->pins = [rb](bool s, bool r, bool c, bool i) {
        rb->store32(0xA05F7078, (s ? 4 : 0) | (r ? 8 : 0) | (c ? 2 : 0) | (i ? 1 : 0));
    };
    rom->raw = [rb] { return rb->load16(0xA05F707C); };
    rom->data_out = [rb] { return rb->load16(0xA05F707C) >> 15; };
    rom->raw_deselected = 0x8000;
    all.push_back(std::move(rom));
    return all;
}

// The game's side of the protocol: data changes only while the clock is
// low, except for the start (data falling) and stop (data rising) while it
// is high.
struct Master {
    Instance& to;
    bool deselect = false, reset = false, clock = false, data = true;

    void set(bool c, bool d)
    {
        clock = c;
        data = d;
        to.pins(deselect, reset, clock, data);
    }
    void select(bool on)
    {
        deselect = !on;
        to.pins(deselect, reset, clock, data);
    }
    void start()
    {
        set(false, true);
        set(true, true);
        set(true, false);
        set(false, false);
    }
    void stop()
    {
        set(false, false);
        set(true, false);
        set(true, true);
        set(false, true);
    }
    // Most significant bit first; true when the device acknowledged.
    bool send(uint8_t byte)
    {
        for (int i = 7; i >= 0; --i) {
            bool bit = (byte >> i) & 1;
            set(false, bit);
            set(true, bit);
            set(false, bit);
        }
        set(false, true);
        set(true, true);
        bool ack = !to.data_out();
        set(false, true);
        return ack;
    }
    uint8_t receive(bool acknowledge)
    {
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) {
            set(false, true);
            set(true, true);
            v = static_cast<uint8_t>(v << 1 | to.data_out());
            set(false, true);
        }
        set(false, !acknowledge);
        set(true, !acknowledge);
        set(false, true);
        return v;
    }
    // Command, the 8 password bytes and the acknowledge poll's 0x55; false
    // when any byte went unacknowledged.
    bool open(uint8_t command)
    {
        start();
        bool acked = send(command);
        for (int i = 0; i < 8; ++i)
            acked &= send(static_cast<uint8_t>(0xC0 + i));
        return acked & send(0x55);
    }
};

TEST(SerialEeprom, AnswerToResetRepeatsTheWordLowByteFirstLowBitFirst)
{
    for (auto& in : instances()) {
        SCOPED_TRACE(in->name);
        Master m{*in};
        m.select(true);
        m.reset = true;
        m.set(false, false);  // reset rising while selected
        EXPECT_EQ(in->device->state, SerialEeprom::kAnswerToReset);
        std::string bits;
        for (int i = 0; i < 64; ++i) {
            m.set(true, false);
            m.set(false, false);  // each falling edge shows the next bit
            bits += in->data_out() ? '1' : '0';
        }
        std::string expected;
        for (int round = 0; round < 2; ++round)
            for (uint32_t byte : {0x78u, 0x56u, 0x34u, 0x12u})
                for (int b = 0; b < 8; ++b)
                    expected += ((byte >> b) & 1) ? '1' : '0';
        EXPECT_EQ(bits, expected);
    }
}

TEST(SerialEeprom, RowsAreWrittenAndReadAfterPasswordAndPoll)
{
    for (auto& in : instances()) {
        SCOPED_TRACE(in->name);
        Master m{*in};
        m.select(true);
        ASSERT_TRUE(m.open(0x80 | 3 << 1));  // write row 3
        EXPECT_EQ(in->device->state, SerialEeprom::kWrite);
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(m.send(static_cast<uint8_t>(0xE0 + i)));
        m.stop();
        EXPECT_EQ(in->device->state, SerialEeprom::kIdle);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(in->device->data[24 + i], 0xE0 + i);
        EXPECT_EQ(in->device->data[32], 0x40 + 32);

        // A read acknowledged byte by byte runs on into the next row.
        ASSERT_TRUE(m.open(0x81 | 3 << 1));
        std::vector<uint8_t> got;
        for (int i = 0; i < 10; ++i)
            got.push_back(m.receive(true));
        m.stop();
        EXPECT_EQ(got, (std::vector<uint8_t>{0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0x40 + 32, 0x40 + 33}));
        // Without the master's acknowledge the same byte comes again.
        ASSERT_TRUE(m.open(0x81 | 5 << 1));
        EXPECT_EQ(m.receive(false), 0x40 + 40);
        EXPECT_EQ(m.receive(true), 0x40 + 40);
        EXPECT_EQ(m.receive(true), 0x40 + 41);
        m.stop();
        // The password is taken and never compared; the stored ones stay.
        EXPECT_EQ(in->device->password1[0], 0xA4);
    }
}

TEST(SerialEeprom, RowsPastTheDataAndThePasswordCommandsHoldNothing)
{
    for (auto& in : instances()) {
        SCOPED_TRACE(in->name);
        Master m{*in};
        m.select(true);
        const auto before = in->device->data;
        for (uint8_t command : {0x9C, 0x9E, 0xFC, 0xFE}) {  // rows 14 and 15, both passwords
            ASSERT_TRUE(m.open(command));
            for (int i = 0; i < 8; ++i)
                EXPECT_TRUE(m.send(0x11));
            m.stop();
        }
        EXPECT_EQ(in->device->data, before);
        EXPECT_EQ(in->device->password2[0], 0xAC);

        ASSERT_TRUE(m.open(0x81 | 14 << 1));
        EXPECT_EQ(m.receive(true), 0);
        m.stop();
        ASSERT_TRUE(m.open(0x81 | 13 << 1));
        std::vector<uint8_t> got;
        for (int i = 0; i < 9; ++i)
            got.push_back(m.receive(true));
        m.stop();
        EXPECT_EQ(got.front(), 0x40 + 104);
        EXPECT_EQ(got[7], 0x40 + 111);
        EXPECT_EQ(got[8], 0);  // past the 112 data bytes
    }
}

TEST(SerialEeprom, ThePollWaitsForItsByteAndACommandWithoutBit7NeverOpens)
{
    for (auto& in : instances()) {
        SCOPED_TRACE(in->name);
        Master m{*in};
        m.select(true);
        m.start();
        m.send(0x81 | 2 << 1);
        for (int i = 0; i < 8; ++i)
            m.send(0);
        EXPECT_EQ(in->device->state, SerialEeprom::kAcknowledgePoll);
        EXPECT_TRUE(m.send(0x54));
        EXPECT_EQ(in->device->state, SerialEeprom::kAcknowledgePoll);
        EXPECT_TRUE(m.send(0x55));
        EXPECT_EQ(in->device->state, SerialEeprom::kRead);
        EXPECT_EQ(m.receive(true), 0x40 + 16);
        m.stop();

        EXPECT_TRUE(m.open(0x01 | 2 << 1));
        EXPECT_EQ(in->device->state, SerialEeprom::kAcknowledgePoll);
        m.stop();
    }
}

TEST(SerialEeprom, DeselectingDropsTheTransferAndTheBoardsResetKeepsTheImage)
{
    for (auto& in : instances()) {
        SCOPED_TRACE(in->name);
        Master m{*in};
        m.select(true);
        ASSERT_TRUE(m.open(0x81));
        m.set(false, true);
        m.set(true, true);  // the first bit of row 0 is out
        m.select(false);
        EXPECT_TRUE(in->device->deselected);
        EXPECT_EQ(in->device->state, SerialEeprom::kIdle);
        EXPECT_FALSE(in->device->data_out());
        // While deselected the board's inputs read as such, and clocks and
        // starts reach nothing.
        EXPECT_EQ(in->raw(), in->raw_deselected);
        m.start();
        m.send(0x81);
        EXPECT_EQ(in->device->state, SerialEeprom::kIdle);
        // Selected again it starts from idle.
        m.select(true);
        EXPECT_EQ(in->device->state, SerialEeprom::kIdle);
        EXPECT_EQ(in->raw(), in->raw_idle);
        ASSERT_TRUE(m.open(0x81));
        EXPECT_EQ(m.receive(true), 0x40);
        m.stop();

        if (in->board) {
            ASSERT_TRUE(m.open(0x80));
            for (int i = 0; i < 8; ++i)
                m.send(0x33);
            m.stop();
            ASSERT_TRUE(m.open(0x81));
            in->board->reset();
            const SerialEeprom& e = *in->device;
            EXPECT_EQ(e.state, SerialEeprom::kIdle);
            EXPECT_FALSE(e.clock_level || e.data_in || e.data_out() || e.reset_level || e.deselected);
            EXPECT_EQ(e.command, 0);
            EXPECT_EQ(e.byte_count + e.bit_count + e.shift, 0);
            EXPECT_EQ(e.receive, (std::array<uint8_t, 8>{}));
            EXPECT_EQ(e.data[0], 0x33);
            EXPECT_EQ(e.answer_to_reset, 0x12345678u);
        }
    }
}

} // namespace
