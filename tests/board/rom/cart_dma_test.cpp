// The cartridge DMA channel: its chunks and their timing, the end
// interrupt, stopping, where the bytes land and where they come from.
#include "board/board.h"
#include "board/cart_dma.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace orvex2::cart_dma;
using orvex2::Board;
using orvex2::kSlotCartridgeDma;

// Records the recompiler notifications of system RAM writes.
struct Notes : sh4::Recompiler {
    // page_flags_at points into this object, so a copied Notes would still use the flags of the
    // original.
    std::array<uint8_t, 8192> flags;
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    Notes()
    {
        flags.fill(1);
        page_flags_at = flags.data();
    }
    void arm_page_tracking() override {}
    bool before_instruction(sh4::Cpu&) override { return false; }
    void write_notify(uint32_t offset, uint32_t length, uint32_t) override { calls.push_back({offset, length}); }
};

struct Rig {
    std::unique_ptr<Board> board = std::make_unique<Board>(std::vector<uint8_t>(2 << 20), std::vector<uint8_t>{},
                                                           std::vector<uint8_t>{});
    Board& b = *board;
    Notes notes;
    // What each step returned and how many bytes it counted.
    std::vector<int> returns;
    std::vector<uint32_t> chunks;
    std::vector<bool> raised;

    // A cartridge of layout B (or A, or the DIMM board) whose byte k is
    // k mod 251.
    explicit Rig(size_t image = 0x10000, bool layout_a = false, bool dimm = false)
    {
        b.reset();
        b.cpu.rec = &notes;
        b.rom_board.cartridge_kind = layout_a;
        b.rom_board.disc = dimm;
        b.rom_board.game_image.resize(image);
        // The period of 251 does not divide the chunk size: 1,024 mod 251 is 20, so a chunk copied
        // from its neighbour's place differs from the right one.
        uint8_t v = 0;
        for (uint8_t& byte : b.rom_board.game_image) {
            byte = v;
            v = v == 250 ? 0 : v + 1;
        }
        // The board's own handler is copied out before the slot is overwritten, as the wrapper has
        // to call it. The wrapper holds this Rig's address, so the Rig must stay where it is.
        auto step = b.scheduler.slots[kSlotCartridgeDma].handler;
        b.scheduler.slots[kSlotCartridgeDma].handler = [this, step](int period, int late) {
            // kCounted is a running total over the transfer, so the size of one chunk is the
            // difference across the step.
            uint32_t before = b.load32(kCounted);
            int r = step(period, late);
            returns.push_back(r);
            chunks.push_back(b.load32(kCounted) - before);
            raised.push_back(b.load32(0x005F6900) & kEndInterrupt);
            return r;
        };
    }

    void start(uint32_t destination, uint32_t length, uint32_t source)
    {
        // The source lives in the ROM board and not in a channel register. It and the other
        // registers must be set before kStart, and kEnable too, since a start without enable is
        // ignored.
        b.rom_board.dma_address = source;
        b.store32(kDestination, destination);
        b.store32(kLength, length);
        b.store32(kEnable, 1);
        b.store32(kStart, 1);
    }
    // Ticks until the channel is idle, or `limit` slices.
    void finish(int limit = 100000)
    {
        // The limit keeps a channel that never goes idle from hanging the test.
        for (int i = 0; i < limit && b.scheduler.pending(kSlotCartridgeDma); ++i)
            b.scheduler.tick();
    }
    const uint8_t* ram(uint32_t offset) const { return b.system_ram.data() + offset; }
    const uint8_t* image(uint32_t offset) const { return b.rom_board.game_image.data() + offset; }
};

TEST(CartDma, ChunksOfAKilobyteTenCyclesPerByteThenTheEndInterrupt)
{
    Rig r;
    r.b.store32(0x005F6920, kEndInterrupt);  // level 4 takes it
    r.start(0x8C010000, 5000, 0x100);
    EXPECT_EQ(r.b.load32(kStart), 1u);
    // The top three address bits are dropped: 0x8C010000 reads back as 0x0C010000.
    EXPECT_EQ(r.b.load32(kCurrent), 0x0C010000u);
    EXPECT_EQ(r.b.scheduler.slots[kSlotCartridgeDma].due - r.b.scheduler.now(), 10240u);
    r.finish();
    // The length is padded to 32 bytes: 5,024 bytes in five chunks.
    EXPECT_EQ(r.chunks, (std::vector<uint32_t>{1024, 1024, 1024, 1024, 928}));
    // Each return is the delay to the next chunk, and 0 ends the slot. The delay counts the length
    // as written, not as padded: after 4,096 bytes 904 are left of 5,000, giving 9,040 cycles,
    // though the last chunk copies 928.
    EXPECT_EQ(r.returns, (std::vector<int>{10240, 10240, 10240, 9040, 0}));
    EXPECT_EQ(r.raised, (std::vector<bool>{false, false, false, false, true}));
    EXPECT_EQ(r.b.load32(kStart), 0u);
    EXPECT_EQ(r.b.load32(kCounted), 5024u);
    EXPECT_EQ(r.b.load32(kCurrent), 0x0C010000u + 5024);
    EXPECT_EQ(r.b.rom_board.dma_address, 0x100u + 5024);
    EXPECT_TRUE(r.b.cpu.irq_request & r.b.cpu.irq_source_bit[1]);
    EXPECT_EQ(std::memcmp(r.ram(0x10000), r.image(0x100), 5024), 0);
    // Image byte 0x100 + 5,024 is 5,280 mod 251 = 9, so a copy running one byte too far would show
    // here.
    EXPECT_EQ(*r.ram(0x10000 + 5024), 0);
    // One notification per chunk.
    ASSERT_EQ(r.notes.calls.size(), 5u);
    EXPECT_EQ(r.notes.calls[0], std::make_pair(0x10000u, 1024u));
    EXPECT_EQ(r.notes.calls[4], std::make_pair(0x10000u + 4096, 928u));
}

TEST(CartDma, StartingAndStopping)
{
    {
        SCOPED_TRACE("length 0 completes at once");
        Rig r;
        r.start(0x8C010000, 0, 0);
        // An empty transfer still goes through the scheduler: it is due now, and its single step
        // counts 0 bytes and raises the end interrupt.
        EXPECT_EQ(r.b.scheduler.slots[kSlotCartridgeDma].due, r.b.scheduler.now());
        r.finish();
        EXPECT_EQ(r.chunks, std::vector<uint32_t>{0});
        EXPECT_EQ(r.raised, std::vector<bool>{true});
        EXPECT_TRUE(r.notes.calls.empty());
    }
    {
        SCOPED_TRACE("a second start while running changes nothing");
        Rig r;
        r.start(0x8C010000, 4096, 0);
        r.b.scheduler.tick();
        uint32_t due = r.b.scheduler.slots[kSlotCartridgeDma].due;
        // The new destination must not reach the running transfer; kCurrent below still ends 4,096
        // bytes after the old one.
        r.b.store32(kDestination, 0x8C020000);
        r.b.store32(kStart, 1);
        EXPECT_EQ(r.b.scheduler.slots[kSlotCartridgeDma].due, due);
        r.finish();
        EXPECT_EQ(r.chunks.size(), 4u);
        EXPECT_EQ(r.b.load32(kCurrent), 0x0C010000u + 4096);
    }
    {
        SCOPED_TRACE("clearing enable abandons the transfer without an interrupt");
        Rig r;
        r.start(0x8C010000, 4096, 0);
        // Thirty slices have to pass the first chunk at 10,240 cycles but stay short of the second
        // at 20,480, or the count of one chunk below fails.
        for (int i = 0; i < 30; ++i)
            r.b.scheduler.tick();  // the first chunk is in
        r.b.store32(kEnable, 0);
        EXPECT_EQ(r.b.load32(kStart), 0u);
        EXPECT_FALSE(r.b.scheduler.pending(kSlotCartridgeDma));
        r.finish();
        EXPECT_EQ(r.chunks, std::vector<uint32_t>{1024});
        EXPECT_EQ(r.b.load32(0x005F6900) & kEndInterrupt, 0u);
    }
    {
        SCOPED_TRACE("no start without enable, and a start of 0 is nothing");
        Rig r;
        r.b.store32(kLength, 64);
        r.b.store32(kStart, 1);
        EXPECT_EQ(r.b.load32(kStart), 0u);
        // Only bit 0 is kept, so 3 reads back as 1. The start of 2 below has bit 0 clear and does
        // nothing, although enable and a length are now set.
        r.b.store32(kEnable, 3);
        EXPECT_EQ(r.b.load32(kEnable), 1u);
        r.b.store32(kStart, 2);
        EXPECT_EQ(r.b.load32(kStart), 0u);
        EXPECT_FALSE(r.b.scheduler.pending(kSlotCartridgeDma));
    }
}

TEST(CartDma, SystemRamTakesBlocksAndOtherMemoryEveryWord)
{
    // The first three addresses differ only in bits above the 32 MB of system RAM, so each masks
    // to offset 0x10000. The last one is the 32-bit view of video RAM.
    struct Case {
        uint32_t destination;
        bool block;
    } cases[] = {{0x8C010000, true}, {0x0C010000, true}, {0xAE010000, true}, {0xA5000000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.destination);
        Rig r;
        // The generation moves on before the transfer, so pages written by it carry a mark that
        // untouched pages do not have.
        uint32_t marks = r.b.vram_generation + 1;
        r.b.vram_generation = marks;
        r.start(c.destination, 2048, 0);
        r.finish();
        if (c.block) {
            uint32_t offset = c.destination & 0x1FFFFFF;
            EXPECT_EQ(std::memcmp(r.ram(offset), r.image(0), 2048), 0);
            EXPECT_EQ(r.notes.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{offset, 1024}, {offset + 1024, 1024}}));
        } else {
            // The 32-bit view interleaves the two 4 MB halves word by word.
            for (uint32_t k = 0; k < 2048; k += 4) {
                uint32_t expected, got;
                std::memcpy(&expected, r.image(k), 4);
                // Words from the start of the view land 8 bytes apart: the word at 4 goes to 8,
                // and the last one, at 2,044, to 4,088.
                std::memcpy(&got, r.b.video_ram.data() + 2 * k, 4);
                ASSERT_EQ(got, expected) << k;
            }
            EXPECT_EQ(r.b.vram_page_marks[0], marks);
            EXPECT_EQ(r.b.vram_page_marks[1], marks - 1);  // 2 KB through the view spread over the first 4 KB page only
            EXPECT_TRUE(r.notes.calls.empty());
        }
    }
}

TEST(CartDma, WhereTheBytesComeFrom)
{
    // Both are negative so that they can't be taken for an image offset.
    constexpr int kZero = -1, kFill = -2;
    struct Run {
        uint32_t length;
        int64_t from;  // image offset, or kZero / kFill
    };
    struct Case {
        const char* name;
        size_t image;
        bool layout_a, dimm;
        uint32_t data_address;  // bit 29 picks layout A's linear view
        uint32_t source, length;
        // The pieces in the order they land, adding up to the length. In the banked case 0x3FFFC0
        // + 64 is 0x400000, the second 4 MB block, which lies at image offset 0x800000. On the
        // DIMM board 0x2FE0 wraps at 0x1000 to 0xFE0.
        std::vector<Run> runs;
        // Layout B stops at the image's end, 0xFE0 + 32 = 0x1000, while the others move by the
        // full length. It is the source address before banking or wrapping, hence 0x400040 and
        // 0x3020.
        uint32_t source_after;
    } cases[] = {
        {"layout B past the image: zeros, the source stays", 0x1000, false, false, 0, 0x1000, 64, {{64, kZero}}, 0x1000},
        {"layout B running off its end", 0x1000, false, false, 0, 0xFE0, 64, {{32, 0xFE0}, {32, kZero}}, 0x1000},
        {"layout A past the image: 0xFF, the source moves", 0x1000, true, false, 0x20000000, 0x1000, 64,
         {{64, kFill}}, 0x1040},
        {"layout A banked, across a 4 MB block", 0x1000000, true, false, 0, 0x3FFFC0, 128,
         {{64, 0x3FFFC0}, {64, 0x800000}}, 0x400040},
        {"layout A linear, across the same place", 0x1000000, true, false, 0x20000000, 0x3FFFC0, 128,
         {{128, 0x3FFFC0}}, 0x400040},
        {"the DIMM board wraps at its size", 0x1000, false, true, 0, 0x2FE0, 64, {{32, 0xFE0}, {32, 0}}, 0x3020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.image, c.layout_a, c.dimm);
        // The DMA has its own source address, yet layout A takes the choice of view from the data
        // port's address, so this has to be set before the start.
        r.b.rom_board.address = c.data_address;
        // 0xAA tells zeros the transfer wrote from bytes it never touched, and the byte after the
        // last run must still hold it.
        std::memset(r.b.system_ram.data() + 0x10000, 0xAA, 1024);
        r.start(0x8C010000, c.length, c.source);
        r.finish();
        uint32_t at = 0x10000;
        for (const Run& run : c.runs) {
            for (uint32_t k = 0; k < run.length; ++k) {
                uint8_t expected = run.from == kZero ? 0 : run.from == kFill ? 0xFF : *r.image(run.from + k);
                ASSERT_EQ(*r.ram(at + k), expected) << at + k;
            }
            at += run.length;
        }
        EXPECT_EQ(*r.ram(at), 0xAA);
        EXPECT_EQ(r.b.rom_board.dma_address, c.source_after);
    }
}

} // namespace
