// The board's address decode: mirrors, the area 0 and area 2 tables, the
// video RAM views, operand-cache RAM, store queues and their write-back,
// and the records of accesses to nothing.
#include "tests/board/core/fixtures.h"

#include <gtest/gtest.h>

namespace {

using boardtest::Notified;
using boardtest::RecordingRecompiler;
using boardtest::reset_board;

class MemoryMap : public ::testing::Test {
protected:
    std::unique_ptr<orvex2::Board> board = reset_board();
    orvex2::Board& b = *board;

    uint32_t load(unsigned width, uint32_t a)
    {
        return width == 1 ? b.load8(a) : width == 2 ? b.load16(a) : b.load32(a);
    }
    void store(unsigned width, uint32_t a, uint32_t v)
    {
        if (width == 1)
            b.store8(a, v);
        else if (width == 2)
            b.store16(a, v);
        else
            b.store32(a, v);
    }
    uint32_t vram32(uint32_t offset)
    {
        uint32_t v;
        std::memcpy(&v, b.video_ram.data() + offset, 4);
        return v;
    }
};

TEST_F(MemoryMap, EveryRegionAndMirrorOfSystemRamReachesTheSameByte)
{
    // P0, P1, P2, P3 and the second copy of the 32 MB at 0x0E000000.
    const uint32_t views[] = {0x0C001000, 0x8C001000, 0xAC001000, 0xCC001000, 0x0E001000, 0xAE001000, 0x6C001000};
    uint32_t value = 0x11;
    for (uint32_t writer : views) {
        SCOPED_TRACE(writer);
        b.store8(writer, value);
        EXPECT_EQ(b.system_ram[0x1000], value);
        for (uint32_t reader : views)
            EXPECT_EQ(b.load8(reader), value);
        ++value;
    }
    EXPECT_EQ(b.fetch16(0x8C001000), b.read16(0x0E001000));
}

TEST_F(MemoryMap, VideoRamViewsLandAtTheirStorageOffsets)
{
    struct Case {
        unsigned width;
        uint32_t address;
        uint32_t storage;  // offset of the first byte written, or ~0 for none
    } cases[] = {
        {4, 0x05000004, 0x000008}, {4, 0x05400004, 0x00000C}, {4, 0x05800000, 0x800000},
        {4, 0xA5400000, 0x000004}, {2, 0x05400006, 0x00000E}, {2, 0x07000002, 0x000002},
        {4, 0x04000004, 0x000004}, {4, 0x06123456, 0x123456}, {1, 0x04000000, 0x000000},
        {1, 0x05000000, ~0u},  // byte writes to the 32-bit view are dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::fill(b.video_ram.begin(), b.video_ram.end(), 0);
        store(c.width, c.address, 0xA1B2C3D4);
        if (c.storage == ~0u) {
            EXPECT_TRUE(std::all_of(b.video_ram.begin(), b.video_ram.end(), [](uint8_t x) { return x == 0; }));
            continue;
        }
        EXPECT_EQ(b.video_ram[c.storage], 0xD4);
        EXPECT_EQ(load(c.width, c.address), 0xA1B2C3D4 & (c.width == 4 ? ~0u : (1u << (8 * c.width)) - 1));
    }
    // A byte read of the 32-bit view reads its storage byte.
    b.video_ram[0x0D] = 0x5A;
    EXPECT_EQ(b.load8(0x05400005), 0x5Au);
}

TEST_F(MemoryMap, VideoRamWritesMarkTheirPageForFrameCopyAndSaveState)
{
    b.vram_generation = 9;
    b.generation = 4;
    b.store32(0x05400004, 1);  // storage offset 0xC: page 0
    b.store16(0x04003000, 1);  // page 3
    b.store32(0x05801000, 1);  // storage 0x802000: page 0x802
    for (uint32_t page : {0u, 3u, 0x802u}) {
        EXPECT_EQ(b.vram_page_marks[page], 9u) << page;
        EXPECT_EQ(b.page_generations.video[page], 4u) << page;
    }
    EXPECT_NE(b.vram_page_marks[1], 9u);
}

TEST_F(MemoryMap, AreaZeroWindows)
{
    // BIOS at e, P1/P2 alike; with bit 25 the BIOS window reads 0.
    EXPECT_EQ(b.load32(0xA0000100), 0x03020100u + 0x01010101 * (0x100 % 251));
    EXPECT_EQ(b.load8(0x8001FFFF), 0x1FFFFu % 251);
    EXPECT_EQ(b.load16(0x02000000), 0u);
    // The graphics register file answers 32-bit reads only.
    EXPECT_EQ(b.load32(0x005F8000), 0x17FD11DBu);
    EXPECT_EQ(b.load16(0x005F8000), 0u);
    EXPECT_EQ(b.load8(0x005F8000), 0u);
    b.store16(0x005F8040, 5);
    b.store32(0x825F8044, 6);  // bit 25: the same register file
    EXPECT_EQ(b.tamsel.reg(0x040), 0u);
    EXPECT_EQ(b.tamsel.reg(0x044), 6u);
    // Backup RAM wraps within its 32 KB.
    for (uint32_t k = 0; k < 4; ++k)
        b.backup_ram[(0x7FFE + k) & 0x7FFF] = static_cast<uint8_t>(0x10 + k);
    EXPECT_EQ(b.load32(0x00207FFE), 0x13121110u);
    b.store16(0xA0207FFF, 0xBBAA);
    EXPECT_EQ(b.backup_ram[0x7FFF], 0xAA);
    EXPECT_EQ(b.backup_ram[0x0000], 0xBB);
    // Sound RAM: twice through bit 25, aligned down to the width, pages marked.
    b.generation = 6;
    b.store32(0x00812346, 0xCAFEF00D);
    EXPECT_EQ(b.load32(0x02812344), 0xCAFEF00Du);
    EXPECT_EQ(b.load16(0x00812345), 0xF00Du);
    EXPECT_EQ(b.page_generations.sound[0x12], 6u);
    // Above 16 MB only the board control register answers.
    b.store32(0x01234560, 7);
    EXPECT_EQ(b.load32(0x01234560), 0u);
    EXPECT_TRUE(b.unclaimed.writes.empty());
}

TEST_F(MemoryMap, BoardControlSetsBitZeroOnReadAndClearsItOnWrite)
{
    EXPECT_EQ(b.load32(0x01018000), 15u);
    EXPECT_EQ(b.load32(0x01018000), 15u);
    b.store8(0xA1018000, 0xFF);
    EXPECT_EQ(b.load16(0x01018000), 14u);
    EXPECT_EQ(b.load32(0x01018000), 15u);
}

TEST_F(MemoryMap, BiosWritesAreDroppedUnlessBit25IsSet)
{
    b.store32(0x00001000, 0x12345678);
    EXPECT_EQ(b.bios[0x1000], 0x1000 % 251);
    EXPECT_TRUE(b.unclaimed.writes.empty());
    b.store32(0x02001000, 0x12345678);
    EXPECT_EQ(b.unclaimed.writes.at(0x02001000), 1u);
    EXPECT_EQ(b.unclaimed.last_value.at(0x02001000), 0x12345678u);
}

TEST_F(MemoryMap, UnclaimedAddressesRememberTheirLastValueCutToTheReadsWidth)
{
    struct Case {
        uint32_t address;
        uint32_t key;
    } cases[] = {
        {0xE4000000, 0xE4000000}, {0xFE000010, 0xFE000010},
        {0x80400000, 0x00400000},  // area 0 keys drop the P-region bits
        {0xA0208000, 0x00208000}, {0x02200000, 0x02200000},  // backup window with bit 25
        {0x00600000, 0x00600000}, {0x00708000, 0x00708000},  // past the sound chip's window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        b.store32(c.address, 0x12345678);
        EXPECT_EQ(b.load8(c.address), 0x78u);
        EXPECT_EQ(b.load16(c.address), 0x5678u);
        EXPECT_EQ(b.load8(c.address + 1), 0u);  // nothing is shared with neighbours
        EXPECT_EQ(b.unclaimed.reads.at(c.key), 2u);
        EXPECT_EQ(b.unclaimed.writes.at(c.key), 1u);
        b.store8(c.address, 0x9A);
        EXPECT_EQ(b.load32(c.address), 0x9Au);
    }
    b.reset();
    EXPECT_EQ(b.load32(0xE4000000), 0u);  // values are forgotten, counts are kept
    EXPECT_EQ(b.unclaimed.reads.at(0xE4000000), 4u);
}

TEST_F(MemoryMap, UnclaimedRecordsStopGrowingAtTheirLimit)
{
    const uint32_t limit = orvex2::Board::Unclaimed::kMaxEntries;
    for (uint32_t i = 0; i < limit; ++i)
        b.store8(0xE4000000 + i, 1);
    b.store8(0xE4000000 + limit, 1);  // one address too many
    EXPECT_EQ(b.unclaimed.last_value.size(), limit);
    EXPECT_EQ(b.unclaimed.writes.size(), limit);
    EXPECT_EQ(b.load8(0xE4000000 + limit), 0u);
    EXPECT_EQ(b.load8(0xE4000000), 1u);  // known addresses still work
    b.store8(0xE4000000, 5);
    EXPECT_EQ(b.load8(0xE4000000), 5u);
    EXPECT_EQ(b.unclaimed.writes.at(0xE4000000), 2u);
}

TEST_F(MemoryMap, AreasFiveToSevenAndTheTaAreaReadZero)
{
    struct Case {
        uint32_t address;
        bool counted;
    } cases[] = {
        {0x14000000, false}, {0xB7FFFFF0, false},                  // area 5
        {0x18000000, true}, {0x1C000010, true}, {0xBF000000, true},  // areas 6, 7
        {0x10000000, true}, {0x12000020, true},                    // TA parameter area
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        b.store32(c.address, 0xFFFFFFFF);
        EXPECT_EQ(b.load32(c.address), 0u);
        EXPECT_EQ(b.unclaimed.ta_writes.count(c.address), c.counted ? 1u : 0u);
        EXPECT_EQ(b.unclaimed.ta_reads.count(c.address), c.counted ? 1u : 0u);
    }
    EXPECT_TRUE(b.unclaimed.last_value.empty());
}

TEST_F(MemoryMap, TheDirectTexturePathFollowsItsViewSelector)
{
    b.store32(0x11000004, 0xAABBCCDD);  // selector 0: 64-bit view
    EXPECT_EQ(vram32(0x000004), 0xAABBCCDDu);
    b.store32(0x005F6884, 1);
    b.store32(0x11400004, 0x11223344);  // selector 1: 32-bit view
    EXPECT_EQ(vram32(0x00000C), 0x11223344u);
    b.store8(0x11400004, 0x55);  // byte writes are dropped in the 32-bit view
    EXPECT_EQ(vram32(0x00000C), 0x11223344u);
    EXPECT_EQ(b.load16(0x11400006), 0x1122u);
    b.store32(0x13000004, 0x99);  // bit 25 uses the other selector, still 0
    EXPECT_EQ(vram32(0x000004), 0x99u);
}

TEST_F(MemoryMap, AreaTwoRegisters)
{
    EXPECT_EQ(b.load32(0x085F8000), 0x17FD11DBu);
    EXPECT_EQ(b.load16(0x085F8000), 0u);
    EXPECT_EQ(b.load32(0x08800000), 0xE1AD0000u);
    EXPECT_EQ(b.load32(0xA8800030), 0x31u);
    b.store32(0x08800010, 0x77);
    b.store16(0x08800030, 0x66);  // narrow writes are dropped
    EXPECT_EQ(b.quarn_reg_10, 0x77u);
    EXPECT_EQ(b.quarn_reg_30, 0x31u);
    b.ta.quarn_status = 0x13;
    b.store32(0x08800074, 0x02);
    EXPECT_EQ(b.load32(0x08800074), 0x11u);
    b.store32(0x08800008, 0);
    EXPECT_EQ(b.ta.quarn_status, 0u);
    b.store32(0x085F6910, 8);
    EXPECT_EQ(b.tamsel.masks[0], 8u);
    EXPECT_EQ(b.load32(0x08001000), 0u);
}

TEST_F(MemoryMap, TheP4AreaHoldsStoreQueuesAndOnChipRegisters)
{
    EXPECT_EQ(b.load32(0xFF000030), 0x04020501u);
    EXPECT_EQ(b.fetch16(0xFF000030), 0u);  // fetches reach the registers too, by size
    b.store16(0xFFD80010, 0x22);
    EXPECT_EQ(b.onchip.word(orvex2::OnChip::TMU, 0x10), 0x22u);

    b.store32(0xE0000004, 0x01020304);
    b.store32(0xE3FFFFE4, 0x05060708);  // bit 5 set: SQ1, mirrored over the area
    b.store8(0xE0000021, 0xEE);
    EXPECT_EQ(b.cpu.sq[0][1], 0x01020304u);
    EXPECT_EQ(b.cpu.sq[1][1], 0x05060708u);
    EXPECT_EQ(b.cpu.sq[1][0], 0x0000EE00u);
    EXPECT_EQ(b.load16(0xE0000026), 0x0506u);
}

TEST_F(MemoryMap, OperandCacheRamNeedsOraAndIsIndexedByOix)
{
    b.store32(0x7C000000, 0x11111111);
    EXPECT_EQ(b.load32(0x7C000000), 0u);  // ORA clear
    b.store32(0xFF00001C, 0x20);          // ORA
    b.store32(0x7C000000, 0x22222222);
    b.store32(0x7C002000, 0x33333333);
    EXPECT_EQ(b.load32(0x7C000000), 0x22222222u);
    EXPECT_EQ(b.load32(0x7D000000), 0x22222222u);
    uint32_t second;
    std::memcpy(&second, b.oc_ram.data() + 0x1000, 4);
    EXPECT_EQ(second, 0x33333333u);
    b.store32(0xFF00001C, 0xA0);  // ORA and OIX: address bit 25 picks the half
    EXPECT_EQ(b.load32(0x7C002000), 0x22222222u);
    EXPECT_EQ(b.load32(0x7E000000), 0x33333333u);
}

TEST_F(MemoryMap, StoreQueueWriteBackGoesWhereItsAreaSays)
{
    RecordingRecompiler rec;
    rec.flags[0] = 1;
    b.cpu.rec = &rec;
    uint32_t data[8];
    for (uint32_t i = 0; i < 8; ++i)
        data[i] = 0x100 + i;

    b.onchip.qacr0 = 0x0C;  // area 3: system RAM
    b.flush_store_queue(0xE0000000, data);
    EXPECT_EQ(b.load32(0x0C00001C), 0x107u);
    EXPECT_EQ(rec.calls, (std::vector<Notified>{{0, 32, 0}}));

    b.onchip.qacr1 = 0x14;  // SQ1 uses QACR1; area 5 drops the words
    b.onchip.qacr0 = 0x0C;
    b.flush_store_queue(0xE0000220, data);
    EXPECT_EQ(b.load32(0x0C000220), 0u);
    EXPECT_EQ(b.load32(0x14000220), 0u);
    EXPECT_EQ(rec.calls.size(), 1u);

    b.onchip.qacr1 = 0x18;  // area 6: eight counted bus writes, not system RAM
    b.flush_store_queue(0xE0000020, data);
    EXPECT_EQ(b.load32(0x0C000020), 0u);
    EXPECT_EQ(b.unclaimed.ta_writes.size(), 8u);
    EXPECT_EQ(b.unclaimed.ta_writes.count(0x1800003C), 1u);

    b.onchip.qacr0 = 0x08;  // area 2: eight writes in order, here into graphics registers
    b.flush_store_queue(0xE05F8040, data);
    EXPECT_EQ(b.tamsel.reg(0x040), 0x100u);
    EXPECT_EQ(b.tamsel.reg(0x05C), 0x107u);

    b.onchip.qacr0 = 0x08;  // area 2 with address bit 25: Quarn RAM, one page marked
    b.generation = 3;
    b.flush_store_queue(0xE2001000, data);
    EXPECT_EQ(b.load32(0x0A001004), 0x101u);
    EXPECT_EQ(b.page_generations.quarn[1], 3u);

    b.onchip.qacr0 = 0x10;  // area 4: the TA's intake, the converter, the texture path
    b.flush_store_queue(0xE0000040, data);
    EXPECT_EQ(b.ta.params_dropped, 1u);  // no list is open
    b.flush_store_queue(0xE0800000, data);
    EXPECT_EQ(b.converter_drops, 1u);
    b.flush_store_queue(0xE1000040, data);
    EXPECT_EQ(vram32(0x40), 0x100u);
    EXPECT_EQ(vram32(0x5C), 0x107u);
    b.store32(0x005F6888, 1);  // bit 25 of the target: 32-bit view
    b.flush_store_queue(0xE3400000, data);
    EXPECT_EQ(vram32(0x04), 0x100u);
    EXPECT_EQ(vram32(0x0C), 0x101u);
    EXPECT_EQ(rec.calls.size(), 1u);
    b.cpu.rec = nullptr;
}

TEST_F(MemoryMap, BusWritesToSystemRamNotifyTheRecompilerOfFlaggedPages)
{
    RecordingRecompiler rec;
    rec.flags[1] = 1;
    b.cpu.rec = &rec;
    b.store32(0x8C000FFE, 1);  // runs into flagged page 1
    b.store8(0x0C002000, 1);   // page 2: not flagged
    b.write64(0xAC001FFC, 0x1122334455667788);
    EXPECT_EQ(rec.calls, (std::vector<Notified>{{0xFFE, 4, 0}, {0x1FFC, 4, 1}}));
    EXPECT_EQ(b.load32(0x0C002000), 0x11223344u);
    b.cpu.rec = nullptr;
    // Misaligned at the very end: kept inside the memory.
    b.store32(0x0DFFFFFE, 0xDEADBEEF);
    EXPECT_EQ(b.load32(0x0DFFFFFC), 0xDEADBEEFu);
}

} // namespace
