// The serial bus inside the board: its registers on the bus, the direct RAM
// window and write notification, the VBLANK trigger from the video timing,
// and what a board reset keeps.
#include "board/board.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Stands in for the recompiler so that a test can see which RAM writes the board reports. The
// flags start at zero and the one test that checks `calls` sets a single flag, so its exact
// comparison also shows that writes to unflagged pages, such as the table's, go unreported.
class Recorder : public sh4::Recompiler {
public:
    // One byte per 4 KiB page of system RAM: offset 0x2000 falls in page 2.
    std::array<uint8_t, 8192> flags{};
    std::vector<std::array<uint32_t, 3>> calls;

    Recorder() { page_flags_at = flags.data(); }
    void arm_page_tracking() override {}
    bool before_instruction(sh4::Cpu&) override { return false; }
    void write_notify(uint32_t offset, uint32_t length, uint32_t page) override
    {
        calls.push_back({offset, length, page});
    }
};

class BoardSerial : public ::testing::Test {
protected:
    std::unique_ptr<orvex2::Board> board;
    Recorder rec;

    BoardSerial()
    {
        std::vector<uint8_t> eeprom(128);
        eeprom[0] = 0x01;
        eeprom[1] = 0x02;
        board = std::make_unique<orvex2::Board>(std::vector<uint8_t>(2 << 20), std::vector<uint8_t>{}, eeprom);
        board->reset();
        board->cpu.rec = &rec;
    }
    uint32_t ram_word(uint32_t offset)
    {
        uint32_t v;
        std::memcpy(&v, board->system_ram.data() + offset, 4);
        return v;
    }
    // A one-entry table at 0x0C001000: converter B's 0x84, answered at 0x0C002000.
    void write_table()
    {
        // Bit 31 marks the last entry and the 1 in bits 16 and up selects port B.
        board->store32(0x8C001000, 0x80010000);
        board->store32(0x8C001004, 0xAC002000);  // any mirror of system RAM
        // Command 0x84 in the low byte, then address 0x20. The answer 0x01200085 carries 0x85, the
        // two addresses swapped, and a count of one data word.
        board->store32(0x8C001008, 0x00002084);
        board->store32(0xA05F6C04, 0x0C001000);
    }
    void run_until_done()
    {
        // The bound turns a transfer that never completes into failed expectations instead of a
        // hang.
        for (int k = 0; k < 1000 && board->scheduler.pending(orvex2::kSlotSerialBus); ++k)
            board->tick();
    }
};

TEST_F(BoardSerial, TransferThroughTheBus)
{
    EXPECT_EQ(board->load32(0xA05F6C8C), 0x7F00u);
    EXPECT_EQ(board->load32(0xA05F6CE8), 1u);
    write_table();
    // The enable must come before the start, since a start while the DMA is disabled is ignored.
    board->store32(0xA05F6C14, 1);
    board->store32(0xA05F6C18, 1);
    EXPECT_EQ(board->load32(0xA05F6C18), 1u);
    rec.flags[2] = 1;  // the answer's page holds compiled code
    run_until_done();
    EXPECT_EQ(board->load32(0xA05F6C18), 0u);
    EXPECT_EQ(ram_word(0x2000), 0x01200085u);
    // Eight bytes are the answer's header and its one data word, reported as a single write.
    EXPECT_EQ(rec.calls, (std::vector<std::array<uint32_t, 3>>{{0x2000, 8, 2}}));
    EXPECT_TRUE(board->load32(0xA05F6900) & orvex2::kIntSerialDone);
}

TEST_F(BoardSerial, VblankOutStartsATransferEachField)
{
    write_table();
    board->store32(0xA05F6C14, 1);
    board->store32(0xA05F6C10, 1);
    int fields = 0;
    board->field_hook = [&] { ++fields; };
    while (fields < 2)
        board->tick();
    // VBLANK-out comes at line 21 of each field.
    EXPECT_EQ(ram_word(0x2000), 0x01200085u);
    // Clearing the low byte turns the word into 0x01200000, so the match below can only come from
    // another transfer.
    board->system_ram[0x2000] = 0;
    while (fields < 3)
        board->tick();
    EXPECT_EQ(ram_word(0x2000), 0x01200085u);
}

TEST_F(BoardSerial, ResetKeepsInputsAndConvertersAndRefillsTheEeprom)
{
    orvex2::Lurrow& bus = board->lurrow;
    EXPECT_EQ(bus.eeprom[0], 0x02);  // the image's 16-bit words byte-swapped
    EXPECT_EQ(bus.eeprom[1], 0x01);
    // The image holds 0 here, so reading 0 after the reset shows the refill.
    bus.eeprom[5] = 9;
    bus.input = {0x8000, 0x4000, 0, 0};
    bus.converters[1].present = 1;
    bus.coins[0] = 3;
    bus.prefixes[1].length = 2;
    bus.channel_length[4] = 10;
    bus.outputs = 7;
    write_table();
    board->store32(0xA05F6C14, 1);
    board->store32(0xA05F6C18, 1);
    // A transfer must be in flight here, or the checks for a dropped answer and a cancelled
    // completion would prove nothing.
    ASSERT_FALSE(bus.pending.empty());
    board->reset();
    EXPECT_EQ(bus.eeprom[5], 0);
    EXPECT_EQ(bus.input, (std::array<uint32_t, 4>{0x8000, 0x4000, 0, 0}));
    EXPECT_EQ(bus.converters[1].present, 1);
    EXPECT_EQ(bus.coins[0], 0);
    EXPECT_EQ(bus.prefixes[1].length, 0);
    EXPECT_EQ(bus.channel_length[4], 0u);
    EXPECT_EQ(bus.outputs, 0u);
    EXPECT_TRUE(bus.pending.empty());
    EXPECT_FALSE(board->scheduler.pending(orvex2::kSlotSerialBus));
    EXPECT_EQ(board->load32(0xA05F6C14), 0u);
}

} // namespace
