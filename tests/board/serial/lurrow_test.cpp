// The serial bus: its registers, the table walk and answer timing, the
// byte-swap mode, completion and error interrupts, and the converters.
#include "tests/board/serial/serial_fixture.h"

#include <string>

namespace {

using namespace serialtest;
using orvex2::kErrSerialAnswer;
using orvex2::kIntSerialDone;

uint32_t swapped(uint32_t v) { return __builtin_bswap32(v); }

TEST_F(SerialBus, TransferRegisters)
{
    set(0x5F6C14, 0xFFFFFFFF);
    EXPECT_EQ(reg(0x5F6C14), 1u);
    EXPECT_EQ(reg(0x5F6C8C), 0x7F00u);
    set(0x5F6C8C, 0x12345678);  // without the key: ignored
    EXPECT_EQ(reg(0x5F6C8C), 0x7F00u);
    set(0x5F6C8C, 0x6155FFFF);
    EXPECT_EQ(reg(0x5F6C8C), 0x7F7Fu);
    EXPECT_EQ(reg(0x5F6CE8), 1u);

    // A start while the DMA is disabled does nothing.
    write_table(Table{}.timing(kPortA, 7));
    set(0x5F6C14, 0);
    set(0x5F6C18, 1);
    EXPECT_EQ(reg(0x5F6C18), 0u);
    EXPECT_FALSE(completing());
}

// The delay to the completion: about 2,162 cycles per answer byte (each
// answer counting three more) and 800 per unit of send time.
TEST_F(SerialBus, AnswerTiming)
{
    struct Case {
        std::string name;
        Table table;
        uint32_t cycles;
    } cases[] = {
        {"nothing to send", Table{}.timing(kPortA, 7), 0},
        {"timing units count on ports A to C, pattern 3 on D too",
         Table{}.timing(kPortA, 3).timing(kPortD, 3).timing(kPortB, 2).timing(kPortD, 2).timing(kPortC, 1).timing(
             kPortA, 4),
         3 * 800},
        {"port D costs nothing", Table{}.frame(kPortD, kAnswers, frame_header(0x84, 0), {}), 0},
        // 8 answer bytes + 3, and a 4-byte frame + 3.
        {"one short answer", Table{}.frame(kPortB, kAnswers, frame_header(0x84, 0), {}), 11 * 50000000ull / 23125 + 7 * 800},
        // 56 answer bytes + 3, a 16-byte frame + 3.
        {"identification", Table{}.frame(kPortC, kAnswers, frame_header(0x82, 3), {0, 0, 0}),
         59 * 50000000ull / 23125 + 19 * 800},
        // An empty answer still costs its three bytes.
        {"empty answer", Table{}.frame(kPortA, kAnswers, frame_header(0x86, 1), {0x41}), 3 * 50000000ull / 23125 + 11 * 800},
        {"two frames",
         Table{}.frame(kPortB, kAnswers, frame_header(0x84, 0), {}).frame(kPortD, kAnswers + 0x400, 0, {}),
         11 * 50000000ull / 23125 + 7 * 800},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_table(c.table);
        start();
        EXPECT_EQ(reg(0x5F6C18), 1u);
        ASSERT_TRUE(completing());
        EXPECT_EQ(delay(), c.cycles);
        complete();
        EXPECT_EQ(reg(0x5F6C18), 0u);
        EXPECT_TRUE(tamsel.normal & kIntSerialDone);
        tamsel.normal = 0;
    }
}

TEST_F(SerialBus, AnswersReachRamOnlyAtCompletionInWholeWords)
{
    put(kAnswers, {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA});
    put(kAnswers + 0x400, {0xAAAAAAAA, 0xAAAAAAAA});
    // The answer address is aligned down to 32 bytes.
    write_table(Table{}
                    .frame(kPortB, kAnswers + 0x1F, frame_header(0x84, 0), {})
                    .frame(kPortD, kAnswers + 0x400, frame_header(0x00, 0), {}));
    start();
    EXPECT_EQ(word(kAnswers), 0xAAAAAAAAu);
    complete();
    EXPECT_EQ(words(kAnswers, 3), (std::vector<uint32_t>{0x01200085, 0, 0xAAAAAAAA}));
    EXPECT_EQ(words(kAnswers + 0x400, 2), (std::vector<uint32_t>{0xFFFFFFFF, 0xAAAAAAAA}));
    EXPECT_EQ(notified, (std::vector<std::pair<uint32_t, uint32_t>>{{kAnswers, 8}, {kAnswers + 0x400, 4}}));

    // The bridge's EEPROM read answers 4 + 127 bytes; the partial last word
    // never reaches memory.
    for (int k = 0; k < 128; ++k)
        bus.eeprom[k] = static_cast<uint8_t>(k);
    put(kAnswers + 32 * 4, {0xAAAAAAAA});
    Bytes answer = bridge({0x03, 0x01});
    EXPECT_EQ(answer.size(), 4u + 127);
    EXPECT_EQ(word(kAnswers + 31 * 4), 0x7C7B7A79u);  // EEPROM bytes 121 to 124
    EXPECT_EQ(word(kAnswers + 32 * 4), 0xAAAAAAAAu);
}

TEST_F(SerialBus, ByteSwapMode)
{
    // Converter B's 0x09 answer: a header 0x08 with one word 0x00100000.
    for (uint32_t mode : {1u, 0u}) {
        SCOPED_TRACE(mode);
        set(0x5F6CE8, mode);
        uint32_t header = frame_header(0x09, 0);
        write_table(Table{}.frame(kPortB, kAnswers, mode ? header : swapped(header), {}));
        start();
        complete();
        std::vector<uint32_t> expected = {0x01200008, 0x00100000};
        if (mode == 0)
            expected = {swapped(expected[0]), swapped(expected[1])};
        EXPECT_EQ(words(kAnswers, 2), expected);
    }
}

TEST_F(SerialBus, CompletionAndErrorInterrupts)
{
    set(0x5F6910, kIntSerialDone);  // level 2: the transfer's end
    set(0x5F6918, kErrSerialAnswer);
    auto level2 = [this] { return (cpu.irq_request & cpu.irq_source_bit[2]) != 0; };

    // A write of 0 does not stop a pending transfer.
    write_table(Table{}.frame(kPortB, kAnswers, frame_header(0x84, 0), {}));
    start();
    set(0x5F6C18, 0);
    EXPECT_EQ(reg(0x5F6C18), 1u);
    EXPECT_FALSE(level2());
    complete();
    EXPECT_TRUE(reg(0x5F6900) & kIntSerialDone);
    EXPECT_EQ(tamsel.error, 0u);
    EXPECT_TRUE(level2());
    set(0x5F6900, kIntSerialDone);
    EXPECT_FALSE(level2());

    // An answer address outside system RAM costs nothing at the start and
    // raises the error bit at the completion, beside the normal bit.
    write_table(Table{}
                    .frame(kPortB, 0x0C100000, frame_header(0x84, 0), {})
                    .frame(kPortB, 0x00200000, frame_header(0x84, 0), {}));
    start();
    EXPECT_EQ(delay(), 22 * 50000000ull / 23125 + 14 * 800);
    EXPECT_EQ(tamsel.error, 0u);
    complete();
    EXPECT_EQ(tamsel.error, kErrSerialAnswer);
    EXPECT_TRUE(tamsel.normal & kIntSerialDone);
    EXPECT_EQ(notified.size(), 1u);  // only the first transfer wrote

    // Disabled before the completion: nothing written, no interrupt.
    tamsel.normal = tamsel.error = 0;
    put(kAnswers, {0xAAAAAAAA});
    write_table(Table{}.frame(kPortB, kAnswers, frame_header(0x84, 0), {}));
    start();
    set(0x5F6C14, 0);
    complete();
    EXPECT_EQ(reg(0x5F6C18), 0u);
    EXPECT_EQ(word(kAnswers), 0xAAAAAAAAu);
    EXPECT_EQ(tamsel.normal, 0u);
    EXPECT_TRUE(bus.pending.empty());
}

TEST_F(SerialBus, VblankTrigger)
{
    write_table(Table{}.timing(kPortA, 7));
    auto vblank_starts = [this] {
        bus.vblank_out();
        bool started = completing();
        complete();
        return started;
    };
    set(0x5F6C10, 1);
    EXPECT_FALSE(vblank_starts());  // disabled
    set(0x5F6C14, 1);
    EXPECT_TRUE(vblank_starts());
    EXPECT_TRUE(vblank_starts());  // every VBLANK while single-shot is off

    set(0x5F6C80, 0x1000);  // single shot
    EXPECT_TRUE(vblank_starts());
    EXPECT_FALSE(vblank_starts());
    set(0x5F6C88, 1);  // clears the latch
    EXPECT_TRUE(vblank_starts());
    EXPECT_FALSE(vblank_starts());
    // With the trigger off a VBLANK starts nothing but clears the latch.
    set(0x5F6C10, 0);
    EXPECT_FALSE(vblank_starts());
    set(0x5F6C10, 1);
    EXPECT_TRUE(vblank_starts());
}

TEST_F(SerialBus, AbandonedTransferDropsOnlyItsOwnAnswers)
{
    // A second table at the end of RAM: a port D frame, then a frame that
    // runs past the end of system RAM.
    const uint32_t end_table = kRamBase + 0xFFE0;
    auto write_end_table = [&] {
        put(end_table, {0x00030000, kAnswers + 0x400, 0});
        put(end_table + 12, {0x800000FF, kAnswers + 0x800});
        tamsel.write_system(0x5F6C04, end_table);
    };
    put(kAnswers + 0x400, {0xAAAAAAAA});

    write_table(Table{}.frame(kPortB, kAnswers, frame_header(0x84, 0), {}));
    start();
    write_end_table();
    start();
    EXPECT_EQ(reg(0x5F6C18), 1u);  // the first transfer is still on its way
    ASSERT_TRUE(completing());
    complete();
    EXPECT_EQ(word(kAnswers), 0x01200085u);
    EXPECT_EQ(word(kAnswers + 0x400), 0xAAAAAAAAu);
    EXPECT_TRUE(tamsel.normal & kIntSerialDone);

    // Alone, an abandoned transfer ends at once, silently.
    tamsel.normal = 0;
    write_end_table();
    start();
    EXPECT_EQ(reg(0x5F6C18), 0u);
    EXPECT_FALSE(completing());
    EXPECT_TRUE(bus.pending.empty());
    EXPECT_EQ(tamsel.normal, 0u);
}

TEST_F(SerialBus, PendingAnswersStopAtSixtyFour)
{
    // Two transfers of 40 port D frames before either completes.
    for (uint32_t t = 0; t < 2; ++t) {
        Table table;
        for (uint32_t k = 0; k < 40; ++k)
            table.frame(kPortD, kAnswers + 32 * (40 * t + k), 0, {});
        write_table(table, kTable + 0x800 * t);
        start();
    }
    EXPECT_EQ(bus.pending.size(), orvex2::Lurrow::kMaxPending);
    complete();
    for (uint32_t k = 0; k < 80; ++k)
        EXPECT_EQ(word(kAnswers + 32 * k), k < 64 ? 0xFFFFFFFFu : 0u) << k;
}

TEST_F(SerialBus, TableWithoutLastEntryEndsAfterItsBound)
{
    // More entries than the bound fit before the RAM ends; none is the last.
    const uint32_t bound = orvex2::Lurrow::kMaxEntries;
    for (uint32_t a = kTable; a + 12 <= kRamBase + ram.size(); a += 12)
        put(a, {kPortB << 16, kAnswers, frame_header(0x84, 0)});
    tamsel.write_system(0x5F6C04, kTable);
    start();
    EXPECT_EQ(delay(), bound * 11 * 50000000ull / 23125 + bound * 7 * 800ull);
    EXPECT_EQ(bus.pending.size(), orvex2::Lurrow::kMaxPending);

    // Longer answers reach the one-second ceiling.
    complete();
    for (uint32_t a = kTable; a + 12 <= kRamBase + ram.size(); a += 12)
        put(a, {kPortB << 16, kAnswers, frame_header(0x82, 0)});
    start();
    EXPECT_EQ(delay(), 200000000u);
}

class Converter : public SerialBus {
protected:
    orvex2::Lurrow::Converter& b = bus.converters[0];
};

TEST_F(Converter, StatusAnswers)
{
    struct Case {
        uint8_t present, second, command;
        Bytes answer;
    } cases[] = {
        {0, 0, 0x90, {0xFE, 0x00, 0x20, 1, 1, 0, 0, 0}},
        {1, 0, 0x91, {0xFE, 0x00, 0x20, 1, 0, 0, 0, 0}},
        {1, 1, 0xA0, {0xFE, 0x00, 0x20, 1, 0x40, 0, 0, 0}},
        {0, 1, 0xC1, {0xFE, 0x00, 0x20, 1, 0x41, 0, 0, 0}},
        {1, 0, 0xD9, {0xFE, 0x00, 0x20, 1, 0x40, 0, 0, 0}},  // second := present
        {0, 1, 0xD9, {0xFE, 0x00, 0x20, 1, 1, 0, 0, 0}},
        {1, 1, 0xDA, {0xFE, 0x00, 0x20, 1, 1, 0, 0, 0}},  // both cleared
        {0, 0, 0x03, {0x07, 0x00, 0x20, 0}},
        {0, 0, 0x84, {0x85, 0x00, 0x20, 1, 0, 0, 0, 0}},
        {0, 0, 0x09, {0x08, 0x00, 0x20, 1, 0x00, 0x00, 0x10, 0x00}},
        {0, 0, 0xDB, {0xFD, 0x00, 0x20, 0}},  // past the last command
        {0, 0, 0x00, {0xFD, 0x00, 0x20, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << std::hex << int(c.command));
        b.present = c.present;
        b.second = c.second;
        EXPECT_EQ(exchange(kPortB, c.command), c.answer);
    }
    EXPECT_EQ(b.present, 0);  // the last 0xDA
}

TEST_F(Converter, ComputedHeadersSwapTheRequestsAddresses)
{
    write_table(Table{}.frame(kPortC, kAnswers, frame_header(0x84, 0, 0x21, 0x05), {}));
    start();
    complete();
    EXPECT_EQ(word(kAnswers), 0x01210585u);
}

TEST_F(Converter, Memory)
{
    for (int k = 0; k < 128; ++k)
        b.memory[k] = static_cast<uint8_t>(0x80 + k);
    Bytes short_read = exchange(kPortB, 0xA1);
    ASSERT_EQ(short_read.size(), 16u);
    EXPECT_EQ(Bytes(short_read.begin(), short_read.begin() + 4), (Bytes{0xFE, 0x00, 0x20, 3}));
    EXPECT_EQ(Bytes(short_read.begin() + 8, short_read.end()), Bytes(b.memory.begin(), b.memory.begin() + 8));
    exchange(kPortB, 0xD4);
    Bytes long_read = exchange(kPortB, 0xA1);
    ASSERT_EQ(long_read.size(), 8u + 128);
    EXPECT_EQ(long_read[3], 33);
    EXPECT_EQ(exchange(kPortC, 0xA1).size(), 16u);  // converter C keeps its own flag
    exchange(kPortB, 0xD0);
    EXPECT_EQ(exchange(kPortB, 0xA1).size(), 16u);

    // Writes need the present flag; they stop after 4 × k bytes, at the end
    // of the memory or at the end of the request.
    auto before = b.memory;
    exchange(kPortB, 0xB1, {1, 1, 0, 0, 0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(b.memory, before);
    b.present = 1;
    exchange(kPortB, 0xB1, {1, 1, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    EXPECT_EQ(Bytes(b.memory.begin() + 4, b.memory.begin() + 9), (Bytes{0x11, 0x22, 0x33, 0x44, 0x88}));
    exchange(kPortB, 0xB1, {31, 5, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(Bytes(b.memory.begin() + 124, b.memory.end()), (Bytes{1, 2, 3, 4}));
    exchange(kPortB, 0xB1, {2, 9, 0, 0, 9, 9, 9, 9});
    EXPECT_EQ(Bytes(b.memory.begin() + 8, b.memory.begin() + 13), (Bytes{9, 9, 9, 9, 0x80 + 12}));

    // Counter decrements by the data byte, wrapping.
    b.memory[16] = 0;
    for (uint8_t which : {0xC0, 0x30, 0x0C, 0x01})
        exchange(kPortB, 0xD1, {which});
    EXPECT_EQ(Bytes(b.memory.begin() + 16, b.memory.begin() + 20), (Bytes{0xFF, 0x80 + 16, 0x80 + 17, 0x80 + 18}));
}

TEST_F(Converter, IdentityAnswers)
{
    Bytes a = exchange(kPortB, 0x01);
    ASSERT_EQ(a.size(), 4u + 112);
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 8), (Bytes{0x05, 0x00, 0x20, 28, 0x00, 0x00, 0x10, 0x00}));
    EXPECT_EQ(a[20], 0xFF);
    EXPECT_EQ(a[21], 0x00);
    EXPECT_EQ(std::string(a.begin() + 22, a.begin() + 52), "LURROW/232C CONVERT BD        ");
    EXPECT_EQ(Bytes(a.end() - 4, a.end()), (Bytes{0x69, 0x00, 0x20, 0x01}));
    EXPECT_EQ(exchange(kPortB, 0x02)[0], 0x06);

    Bytes id = exchange(kPortC, 0x82);
    ASSERT_EQ(id.size(), 4u + 28 + 4 + 20);
    EXPECT_EQ(Bytes(id.begin(), id.begin() + 4), (Bytes{0x83, 0x00, 0x20, 7}));
    EXPECT_EQ(Bytes(id.begin() + 32, id.begin() + 36), (Bytes{0x83, 0x00, 0x20, 5}));

    // The data checksum counts bytes missing from a short request as zero;
    // a data byte 1 of 0xFF answers the 0x07 frame alone.
    EXPECT_EQ(exchange(kPortB, 0x80, {1, 2, 3, 4, 5}),
              (Bytes{0x80, 0x00, 0x20, 1, 15, 0, 0, 0, 0x07, 0x00, 0x20, 0}));
    EXPECT_EQ(exchange(kPortB, 0x80, {1, 0xFF}), (Bytes{0x07, 0x00, 0x20, 0}));
}

} // namespace
