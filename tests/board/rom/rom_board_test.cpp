// The ROM board's register window, the cartridge and DIMM views of the game
// image, the DIMM board's commands, information block and service tick.
#include "board/board.h"
#include "board/rom_board.h"
#include "board/serial_eeprom.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

namespace {

using orvex2::RomBoard;

constexpr uint32_t kHi = 0x5F7000, kLo = 0x5F7004, kData = 0x5F7008, kDmaHi = 0x5F700C, kDmaLo = 0x5F7010,
                   kDmaCount = 0x5F7014, kCommand = 0x5F703C, kParam1 = 0x5F7040, kParam2 = 0x5F7044,
                   kParam3 = 0x5F7048, kControl = 0x5F704C, kEeprom = 0x5F707C;

enum class Kind { kLayoutA, kLayoutB, kDimm };

// A ROM board with its board functions replaced by records: RAM as a map
// of 32-bit words, the interrupt line, the schedule requests.
struct Rig {
    RomBoard rom;
    std::map<uint32_t, uint32_t> ram;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    bool line = false;
    std::vector<int> scheduled;

    Rig(const Rig&) = delete;  // the functions hold its address
    explicit Rig(Kind kind, size_t size = 0)
    {
        rom.disc = kind == Kind::kDimm;
        rom.cartridge_kind = kind == Kind::kLayoutA;
        rom.game_image.resize(size);
        // Byte k is k mod 251 so that no two nearby words agree.
        uint8_t v = 0;
        for (uint8_t& byte : rom.game_image) {
            byte = v;
            v = v == 250 ? 0 : v + 1;
        }
        rom.set_line = [this](bool on) { line = on; };
        rom.line_raised = [this] { return line; };
        rom.bus_read = [this](uint32_t a) { return ram.count(a) ? ram[a] : 0u; };
        rom.bus_write = [this](uint32_t a, uint32_t v) {
            ram[a] = v;
            writes.push_back({a, v});
        };
        rom.schedule = [this](int delay) { scheduled.push_back(delay); };
        rom.reset();
        scheduled.clear();
    }

    void seek(uint32_t address, bool increment = false)
    {
        rom.write(kHi, (address >> 16) | (increment ? 0x8000 : 0), 2);
        rom.write(kLo, address & 0xFFFF, 2);
    }
    uint16_t word_at(size_t offset) const
    {
        return static_cast<uint16_t>(rom.game_image[offset] | rom.game_image[offset + 1] << 8);
    }
};

TEST(RomBoard, RegistersByKind)
{
    struct Case {
        Kind kind;
        uint32_t reg;
        uint16_t expected;
    };
    auto setup = [](Rig& r) {
        r.rom.write(kHi, 0xFFFF, 2);   // bit 15 is auto-increment, bits 0-14 the high address
        r.rom.write(kLo, 0xBEEF, 4);
        r.rom.write(kDmaHi, 0xFFFF, 2);
        r.rom.write(kDmaLo, 0x1234, 2);
        r.rom.write(kDmaCount, 0x12345, 4);
        r.rom.write(kCommand, 0x1C0DE, 4);
        r.rom.write(kParam1, 0x1111, 2);
        r.rom.write(kParam2, 0x2222, 2);
        r.rom.write(kParam3, 0x3333, 2);
    };
    const Case cases[] = {
        {Kind::kLayoutA, kHi, 0xFFFF},      {Kind::kLayoutA, kLo, 0xBEEF},
        {Kind::kLayoutA, kDmaHi, 0x7FFF},   {Kind::kLayoutA, kDmaLo, 0x1234},
        {Kind::kLayoutA, kDmaCount, 0x2345}, {Kind::kLayoutB, kDmaCount, 0},
        {Kind::kDimm, kDmaCount, 0},        {Kind::kDimm, kCommand, 0xC0DE},
        {Kind::kDimm, kParam1, 0x1111},     {Kind::kDimm, kParam2, 0x2222},
        {Kind::kDimm, kParam3, 0x3333},     {Kind::kLayoutA, kCommand, 0xFFFF},
        {Kind::kLayoutB, kParam3, 0xFFFF},  {Kind::kLayoutB, kControl, 0x7FFF},
        {Kind::kDimm, kControl, 0x0111},    {Kind::kDimm, 0x5F7050, 1},
        {Kind::kLayoutB, 0x5F7054, 1},      {Kind::kLayoutA, 0x5F7078, 1},
        {Kind::kLayoutA, kEeprom, 0},       // no serial EEPROM attached
        {Kind::kDimm, 0x5F7002, 0xFFFF},    {Kind::kLayoutA, 0x5F70FC, 0xFFFF},
        {Kind::kLayoutB, 0x5F6FFE, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " " << std::hex << c.reg);
        Rig r(c.kind, 0x1000);
        setup(r);
        EXPECT_EQ(r.rom.read(c.reg), c.expected);
    }
    Rig r(Kind::kDimm, 0x1000);
    setup(r);
    EXPECT_EQ(r.rom.address, 0x7FFFBEEFu);
    EXPECT_EQ(r.rom.dma_address, 0x7FFF1234u);
    EXPECT_EQ(r.rom.dma_count, 0x12345u);
    r.line = true;
    EXPECT_EQ(r.rom.read(kControl), 0x0011);
    r.rom.reset();
    EXPECT_EQ(r.rom.address, 0u);
    EXPECT_EQ(r.rom.dma_address, 0x500u);
    EXPECT_EQ(r.rom.dma_count, 0xFFFFu);
    EXPECT_FALSE(r.rom.auto_increment);
    EXPECT_EQ(r.rom.command, 0);
    EXPECT_EQ(r.scheduled, std::vector<int>{-1});
}

TEST(RomBoard, DataWordFollowsEachView)
{
    constexpr int kNone = -1;
    struct Case {
        Kind kind;
        size_t size;
        uint32_t address;
        int64_t offset;  // the image offset read, or kNone for 0xFFFF
    } cases[] = {
        // DIMM memory is seen through a mask of its power-of-two size.
        {Kind::kDimm, 0x08000000, 0x0A000010, 0x02000010},
        {Kind::kDimm, 0x08000000, 0x47FFFFFE, 0x07FFFFFE},
        {Kind::kDimm, 0, 0x10, kNone},
        // Layout A: bit 29 reads the image linearly ...
        {Kind::kLayoutA, 0x1800000, 0x20000100, 0x100},
        {Kind::kLayoutA, 0x1800000, 0x217FFFFE, 0x17FFFFE},
        {Kind::kLayoutA, 0x1800000, 0x217FFFFF, kNone},
        {Kind::kLayoutA, 0x1800000, 0x21800000, kNone},
        // ... else each 4 MB block is the first half of an 8 MB one.
        {Kind::kLayoutA, 0x1800000, 0x00000100, 0x100},
        {Kind::kLayoutA, 0x1800000, 0x00400010, 0x800010},
        {Kind::kLayoutA, 0x1800000, 0x00800000, 0x1000000},
        {Kind::kLayoutA, 0x1800000, 0x007FFFFE, 0xBFFFFE},
        {Kind::kLayoutA, 0x1800000, 0x003FFFFF, kNone},  // one byte left in its block
        {Kind::kLayoutA, 0x1800000, 0x00C00000, kNone},
        {Kind::kLayoutA, 0x1800000, 0x10000000, kNone},  // bit 28 stays, past the image
        // Layout B: the low 29 bits.
        {Kind::kLayoutB, 0x1000, 0x0FFE, 0x0FFE},
        {Kind::kLayoutB, 0x1000, 0x0FFF, kNone},
        {Kind::kLayoutB, 0x1000, 0x20000010, 0x10},
        {Kind::kLayoutB, 0x1000, 0x1000, kNone},
    };
    std::map<std::pair<Kind, size_t>, std::unique_ptr<Rig>> rigs;  // one per image: the big ones are slow to fill
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " " << std::hex << c.size << " " << c.address);
        auto& rig = rigs[{c.kind, c.size}];
        if (!rig)
            rig = std::make_unique<Rig>(c.kind, c.size);
        Rig& r = *rig;
        r.seek(c.address);
        uint16_t expected = c.offset == kNone ? 0xFFFF : r.word_at(size_t(c.offset));
        EXPECT_EQ(r.rom.read(kData), expected);
        EXPECT_EQ(r.rom.address, c.address);  // no auto-increment
    }

    Rig r(Kind::kLayoutB, 0x100);
    r.seek(0x10, true);
    EXPECT_EQ(r.rom.read(kData), r.word_at(0x10));
    EXPECT_EQ(r.rom.read(kData), r.word_at(0x12));
    EXPECT_EQ(r.rom.read(kLo), 0x14);
}

TEST(RomBoard, DataPortWritesReachOnlyDimmMemory)
{
    Rig dimm(Kind::kDimm, 0x1000);
    std::fill(dimm.rom.game_image.begin(), dimm.rom.game_image.end(), 0);
    dimm.seek(0x1010, true);  // wraps to 0x10
    dimm.rom.write(kData, 0xAABBCCDD, 4);
    dimm.rom.write(kData, 0x1122, 2);
    dimm.rom.write(kData, 0x33, 1);
    const uint8_t expected[] = {0xDD, 0xCC, 0x22, 0x11, 0x33, 0};
    EXPECT_EQ(std::memcmp(dimm.rom.game_image.data() + 0x10, expected, sizeof expected), 0);
    EXPECT_EQ(dimm.rom.address, 0x1016u);
    // Cut at the memory's end.
    dimm.seek(0xFFE);
    dimm.rom.write(kData, 0x44332211, 4);
    EXPECT_EQ(dimm.rom.game_image[0xFFE], 0x11);
    EXPECT_EQ(dimm.rom.game_image[0xFFF], 0x22);
    EXPECT_EQ(dimm.rom.game_image[0], 0);

    Rig cart(Kind::kLayoutB, 0x100);
    std::vector<uint8_t> before = cart.rom.game_image;
    cart.seek(0x10, true);
    cart.rom.write(kData, 0xFFFF, 2);
    EXPECT_EQ(cart.rom.game_image, before);
    EXPECT_EQ(cart.rom.address, 0x12u);  // the address still moves
}

TEST(RomBoard, DimmCommandsAnswerWithTheirResponseAndRaiseTheLine)
{
    constexpr size_t kSize = 0x1000000;  // the top 8 MB holds the parameter pages
    constexpr uint32_t kPage1 = kSize - 0x800000 + 0x1000;
    struct Case {
        size_t size;
        uint16_t command;
        uint32_t t, w;  // the parameter block's first two words
        uint16_t response, parameter1;
    } cases[] = {
        {kSize, 0x2001, 1, 0xABCD1234, 0x24FF, 0x1234},
        {kSize, 0x2001, 23, 0x5678, 0x24FF, 0x5678},
        {kSize, 0x2001, 0, 0x5678, 0x24FF, 0},   // bit 0 of the mask is clear
        {kSize, 0x2001, 5, 0x5678, 0x24FF, 0},   // and bit 5
        {kSize, 0x2001, 24, 0x5678, 0x24FF, 0},  // past the mask
        {0x1000, 0x2001, 1, 0x5678, 0x24FF, 0},  // the block would lie outside
        {kSize, 0x4000, 1, 0x5678, 0x44FF, 0},
        {kSize, 0x7E00, 1, 0x5678, 0x82FF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.command << " t " << c.t << " size " << c.size);
        Rig r(Kind::kDimm, c.size);
        if (c.size == kSize) {
            std::memcpy(r.rom.game_image.data() + kPage1, &c.t, 4);
            std::memcpy(r.rom.game_image.data() + kPage1 + 4, &c.w, 4);
        }
        r.rom.write(kCommand, c.command, 2);
        r.rom.write(kParam1, 0x9999, 2);
        r.rom.write(kControl, 0, 2);
        EXPECT_EQ(r.rom.read(kCommand), c.response);
        EXPECT_EQ(r.rom.read(kParam1), c.parameter1);
        EXPECT_EQ(r.rom.read(kParam2), 0xFFFF);
        EXPECT_EQ(r.rom.read(kParam3), 0xFFFF);
        EXPECT_TRUE(r.line);
        EXPECT_EQ(r.rom.read(kControl), 0x0011);
        EXPECT_TRUE(r.writes.empty());
        EXPECT_TRUE(r.scheduled.empty());
    }

    // Bit 8 lowers the line, bit 0 then stops before the command runs.
    Rig r(Kind::kDimm, kSize);
    r.line = true;
    r.rom.write(kCommand, 0x4000, 2);
    r.rom.write(kControl, 0x0101, 2);
    EXPECT_FALSE(r.line);
    EXPECT_EQ(r.rom.read(kControl), 0x0111);
    EXPECT_EQ(r.rom.command, 0x4000);
    // Type 0 commands other than the information command do nothing.
    r.rom.write(kCommand, 0x1C00, 2);
    r.rom.write(kControl, 0, 2);
    EXPECT_EQ(r.rom.command, 0x1C00);
    EXPECT_FALSE(r.line);
    // A cartridge has no DIMM control.
    Rig cart(Kind::kLayoutB, 0x100);
    cart.rom.write(kCommand, 0x4000, 2);
    cart.rom.write(kControl, 0, 2);
    EXPECT_FALSE(cart.line);
    EXPECT_EQ(cart.rom.command, 0x4000);
}

TEST(RomBoard, InformationCommandWritesTheBlockAndStartsTheServiceTick)
{
    Rig r(Kind::kDimm, 0x08000000);
    orvex2::SerialEeprom eeprom;
    for (size_t k = 0; k < eeprom.data.size(); ++k)
        eeprom.data[k] = static_cast<uint8_t>(k);
    r.rom.serial_eeprom = &eeprom;
    r.rom.name_server = 0x04030201;
    r.rom.write(kCommand, 0x1E00, 2);
    r.rom.write(kControl, 0, 2);

    std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x0C01FC04, 0x70010070}, {0x0C01FC0C, 0x03170264}, {0x0C01FC10, 0},          {0x0C01FC14, 1},
        {0x0C01FC20, 0x00078000}, {0x0C01FC24, 0x003E000A}, {0x0C01FC28, 0x0018077F}, {0x0C01FC2C, 0x00010014},
        {0x0C01FC40, 0x23222120}, {0x0C01FC44, 0x27262524}, {0x0C01FC48, 0x2B2A2928}, {0x0C01FC4C, 0x2F2E2D2C},
        {0x0C01FC18, 0x00010002}, {0x0C01FC60, 0x0101A8C0}, {0x0C01FC64, 0x00FFFFFF}, {0x0C01FC68, 0xFE01A8C0},
        {0x0C01FC6C, 0xFE01A8C0}, {0x0C01FC70, 0x04030201},
    };
    for (uint32_t a = 0x0C01FC74; a <= 0x0C01FC94; a += 4)
        expected.push_back({a, 0});
    EXPECT_EQ(r.writes, expected);
    EXPECT_EQ(r.rom.command, 0x8600);
    EXPECT_EQ(r.rom.parameter1, 0);
    EXPECT_EQ(r.rom.parameter2, 0);
    EXPECT_EQ(r.rom.parameter3, 0x0C00);
    EXPECT_TRUE(r.line);
    EXPECT_EQ(r.scheduled, std::vector<int>{200000000});

    // The size field counts megabytes above 16, in 12 bits.
    struct Size {
        size_t bytes;
        uint32_t word;
    } sizes[] = {{0x1000000, 0x70010000}, {0x2000, 0x70010FF0}};
    for (const Size& s : sizes) {
        Rig small(Kind::kDimm, 0);
        small.rom.game_image.resize(s.bytes);
        small.rom.write(kCommand, 0x1E00, 2);
        small.rom.write(kControl, 0, 2);
        ASSERT_FALSE(small.writes.empty());
        EXPECT_EQ(small.writes[0], std::make_pair(0x0C01FC04u, s.word));
        EXPECT_EQ(small.ram.count(0x0C01FC40), 0u);  // no serial EEPROM, no EEPROM words
    }

    // Without the bus the block is left out; the command still answers.
    Rig no_bus(Kind::kDimm, 0x1000);
    no_bus.rom.bus_write = nullptr;
    no_bus.rom.write(kCommand, 0x1E00, 2);
    no_bus.rom.write(kControl, 0, 2);
    EXPECT_EQ(no_bus.rom.command, 0x8600);
    EXPECT_TRUE(no_bus.line);
}

TEST(RomBoard, ServiceTickAnswersTheGamesRequestWord)
{
    constexpr uint32_t kRequest = 0x0C01FC08, kStatus = 0x0C01FC0C, kText = 0x0C01FD00, kFill = 0xAAAAAAAA;
    // The text lines as memory should hold them: four bytes of text per
    // word, first character lowest, and the terminator's word keeps what
    // followed it, so a 16-character line's terminator word is the next
    // line's first until that line is written.
    auto lines = [&](std::vector<const char*> texts) {
        std::map<uint32_t, uint32_t> m;
        for (uint32_t a = kText; a < kText + 0x50; a += 4)
            m[a] = kFill;
        for (size_t line = 0; line < texts.size(); ++line) {
            size_t n = std::strlen(texts[line]);
            for (size_t j = 0; j <= n; ++j) {
                uint32_t& w = m[kText + 0x10 * uint32_t(line) + 4 * uint32_t(j / 4)];
                uint32_t byte = j < n ? uint8_t(texts[line][j]) : 0;
                w = (w & ~(0xFFu << (8 * (j % 4)))) | byte << (8 * (j % 4));
            }
        }
        return m;
    };
    struct Case {
        uint32_t request;
        uint32_t request_after;
        uint32_t status;
        std::map<uint32_t, uint32_t> text;
        std::pair<uint32_t, uint32_t> extra;  // one more word it sets, or {0, 0}
    } cases[] = {
        {0x00000001 | 0x40, 0x40, 0x0317A264,
         lines({"CHECKING DIMM BD", "DIMM0 - GOOD", "DIMM1 - GOOD", "--- COMPLETED---"}), {0, 0}},
        {0x00000040 | 0x400, 0x400, 0x03170264, lines({}), {0x0C01FC60, 0x0101A8C0}},
        {0x00000400, 0, 0x03170264, lines({}), {0x0C01FC70, 0x08080808}},
        {0x00010000 | 0x20000, 0x20000, 0x03170264, lines({}), {0, 0}},
        {0x00020000, 0, 0x03170264, lines({"CHECKING NETWORK", "NO NETWORK", "--- COMPLETED---"}), {0, 0}},
        {0x00000000, 0, kFill, lines({}), {0, 0}},
        {0x00000002, 0, 0x03170100, lines({}), {0, 0}},  // not known: cleared and refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.request);
        Rig r(Kind::kDimm, 0x1000);
        r.ram = lines({});
        r.ram[kStatus] = kFill;
        r.ram[kRequest] = c.request;
        EXPECT_EQ(r.rom.service_tick(), 200000000);
        EXPECT_EQ(r.rom.command, 0x8C01);
        EXPECT_EQ(r.rom.parameter1, 0xFC08);
        EXPECT_EQ(r.rom.parameter2, 0);
        EXPECT_EQ(r.rom.parameter3, 0);
        EXPECT_TRUE(r.line);
        EXPECT_EQ(r.ram[kRequest], c.request_after);
        EXPECT_EQ(r.ram[kStatus], c.status);
        for (const auto& [at, word] : c.text)
            EXPECT_EQ(r.ram[at], word) << std::hex << at;
        if (c.extra.first) {
            EXPECT_EQ(r.ram[c.extra.first], c.extra.second);
        }
    }

    // While the game has not answered the last interrupt it only re-arms.
    Rig r(Kind::kDimm, 0x1000);
    r.line = true;
    r.rom.command = 0x1234;
    r.ram[kRequest] = 1;
    EXPECT_EQ(r.rom.service_tick(), 200000000);
    EXPECT_EQ(r.rom.command, 0x1234);
    EXPECT_TRUE(r.writes.empty());
    // Without the bus it stops.
    r.line = false;
    r.rom.bus_read = nullptr;
    EXPECT_EQ(r.rom.service_tick(), 0);
    EXPECT_EQ(r.rom.command, 0x1234);
}

// The board's side: the window through the SH-4 bus, the line as external
// status bit 3, slot 17 armed by the information command and cancelled by
// the board's reset.
TEST(RomBoard, OnTheBoard)
{
    std::vector<uint8_t> bios(2 << 20, 0);
    auto board = std::make_unique<orvex2::Board>(std::move(bios), std::vector<uint8_t>{}, std::vector<uint8_t>{});
    orvex2::Board& b = *board;
    b.reset();
    b.rom_board.disc = true;
    b.rom_board.game_image.assign(0x08000000, 0);
    b.rom_board.game_image[0x100] = 0x5A;

    b.store16(0xA05F7004, 0x100);
    EXPECT_EQ(b.load16(0xA05F7008), 0x5A);
    EXPECT_EQ(b.load32(0x005F7004), 0x100u);
    EXPECT_EQ(b.load8(0x005F7008), 0x5Au);
    b.store16(0xA05F703C, 0x1E00);
    b.store16(0xA05F704C, 0);
    EXPECT_EQ(b.load32(0xAC01FC04), 0x70010070u);
    EXPECT_EQ(b.load32(0x005F6904) & 8, 8u);
    EXPECT_EQ(b.load16(0xA05F704C), 0x0011);
    ASSERT_TRUE(b.scheduler.pending(orvex2::kSlotDimm));
    EXPECT_EQ(b.scheduler.slots[orvex2::kSlotDimm].due - b.scheduler.now(), 200000000u);

    b.store16(0xA05F704C, 0x0101);
    EXPECT_EQ(b.load32(0x005F6904) & 8, 0u);
    b.store32(0x8C01FC08, 0x10000);
    EXPECT_EQ(b.scheduler.slots[orvex2::kSlotDimm].handler(0, 0), 200000000);
    EXPECT_EQ(b.load32(0x8C01FC08), 0u);
    EXPECT_EQ(b.load16(0xA05F703C), 0x8C01);
    EXPECT_EQ(b.load32(0x005F6904) & 8, 8u);

    b.reset();
    EXPECT_FALSE(b.scheduler.pending(orvex2::kSlotDimm));
    EXPECT_EQ(b.rom_board.command, 0);
}

} // namespace
