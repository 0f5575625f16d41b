// The display-list intake: its state table, list buffers, tile stamping,
// the region-array walk at the render start and the frame hand-over.
#include "tests/board/ta/ta_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tatest::Block;
using tatest::TaTest;

constexpr uint32_t kEol = 0x00000000;
constexpr uint32_t kVertex = 0xE0000000;
constexpr uint32_t kLastVertex = 0xF0000000;
constexpr uint32_t kRegions = 0x200000;  // region array, 32-bit view address

TEST(VertexType, FollowsTextureVolumesColourAndUv16)
{
    const struct {
        uint32_t pcw;
        int type;
    } cases[] = {
        {0x00, 0},  {0x10, 1},  {0x20, 2},  {0x30, 2},  {0x40, 9},  {0x50, -1}, {0x60, 10},
        {0x08, 3},  {0x09, 4},  {0x18, 5},  {0x19, 6},  {0x28, 7},  {0x39, 8},  {0x48, 11},
        {0x49, 12}, {0x58, -1}, {0x59, -1}, {0x68, 13}, {0x79, 14},
        {0x01, 0},  // uv16 means nothing without a texture
        {0xFFFFFF86, 0},  // bits outside 0-6 are not looked at
    };
    for (const auto& c : cases)
        EXPECT_EQ(orvex2::Ta::vertex_type(c.pcw), c.type) << std::hex << c.pcw;
}

// Each block's control word and the state the intake is in after it.
struct Step {
    uint32_t pcw;
    uint8_t state;
};

TEST_F(TaTest, StateTableFollowsHeadersVerticesAndListEnds)
{
    const struct {
        const char* name;
        std::vector<Step> steps;
        uint32_t interrupts;
    } cases[] = {
        {"32-byte strip, then end of an opaque list",
         {{0x80000000, 1}, {kVertex, 1}, {kLastVertex, 1}, {kEol, 0}}, 1u << 7},
        {"an end with no polygon raises its own list type", {{0x03000000, 0}}, 1u << 10},
        {"punch-through end", {{0x04000000, 0}}, 1u << 21},
        {"the header's list type wins over the end's bits",
         {{0x82000000, 1}, {kLastVertex, 1}, {0x01000000, 0}}, 1u << 9},
        {"list types above 4 raise nothing", {{0x86000000, 1}, {kEol, 0}}, 0},
        {"a 64-byte vertex's second half is data, even when it looks like an end",
         {{0x80000018, 2}, {kVertex, 6}, {kEol, 2}, {kLastVertex, 6}, {kEol, 2}, {kEol, 0}}, 1u << 7},
        {"two volumes with colour type 1 has no vertex type: next block skipped",
         {{0x80000050, 4}, {kEol, 1}, {kVertex, 1}}, 0},
        {"textured intensity with offset has a 64-byte header",
         {{0x8000002C, 4}, {0x12345678, 1}, {kLastVertex, 1}}, 0},
        {"two-volume textured intensity: 64-byte header, 64-byte vertices",
         {{0x80000068, 5}, {kEol, 2}, {kVertex, 6}, {kEol, 2}}, 0},
        {"modifier volume list: 64-byte volume vertices",
         {{0x81000000, 3}, {kVertex, 7}, {kEol, 3}, {0xA0000000, 3}, {kEol, 0}}, 1u << 8},
        {"sprite: 64-byte vertices", {{0xA2000000, 2}, {kLastVertex, 6}, {kLastVertex, 2}, {kEol, 0}}, 1u << 9},
        {"list-control parameters between objects", {{0x20000000, 0}, {0x40000000, 0}, {kVertex, 0}}, 0},
        {"a new header inside a strip", {{0x80000000, 1}, {kVertex, 1}, {0x80000018, 2}, {kVertex, 6}}, 0},
        {"types 3 and 6 leave the state", {{0x80000000, 1}, {0x60000000, 1}, {0xC0000000, 1}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_list(0x100000);
        clear_status();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            send(c.steps[i].pcw);
            EXPECT_EQ(ta.state, c.steps[i].state) << "after block " << i;
        }
        EXPECT_EQ(both_normal_words(), c.interrupts);
        EXPECT_EQ(board->tamsel.normal, c.interrupts);
    }
}

TEST_F(TaTest, IntakeResetRegisterAndListStartReturnToBetweenObjects)
{
    open_list(0x100000);
    send(0x80000018);
    send(kVertex);
    EXPECT_EQ(ta.state, 6);
    reg(0x008, 2);  // bit 0 clear: nothing
    EXPECT_EQ(ta.state, 6);
    reg(0x008, 1);
    EXPECT_EQ(ta.state, 0);
    EXPECT_EQ(reg(0x008), 7u);  // consumed, never stored
    send(0x81000000);
    EXPECT_EQ(ta.state, 1);  // the list type stays latched: still a polygon list
    reg(0x160, 0);           // a continue starts afresh, with no type latched
    EXPECT_EQ(ta.state, 0);
    EXPECT_EQ(ta.latched_type, orvex2::Ta::kNoListType);
    send(0x81000000);
    EXPECT_EQ(ta.state, 3);
}

TEST_F(TaTest, BlocksReachTheOpenListThroughTheStoreQueue)
{
    board->onchip.qacr0 = 0x10;  // area 4: the parameter area
    Block b{0x20000000, 0x11, 0x22, 0, 0, 0, 0, 0x77};
    board->flush_store_queue(0xE0000000, b.data());
    EXPECT_EQ(ta.params_dropped, 1u);  // no list open
    open_list(0x100000);
    board->flush_store_queue(0xE0000000, b.data());
    board->flush_store_queue(0xE0000020, b.data());  // SQ1 uses QACR1, which points elsewhere
    EXPECT_EQ(ta.params_accepted, 1u);
    EXPECT_EQ(ta.lists.at(0).params, tatest::bytes_of({b}));

    ta.capture = false;  // counted and followed, not kept
    board->flush_store_queue(0xE0000000, b.data());
    EXPECT_EQ(ta.params_accepted, 2u);
    EXPECT_EQ(ta.lists[0].params.size(), 32u);
}

// Where list init writes the key, for one layout of list sizes and tiles.
TEST_F(TaTest, ListInitStampsTheFirstWordOfEveryTileOfOneListType)
{
    const uint32_t base = 0x100000;
    const uint32_t tiles = (1u << 16) | 2;  // 2 rows of 3 tiles
    const struct {
        const char* name;
        uint32_t sizes;
        uint32_t first_pointer;  // opaque pointer of region entry 0
        uint32_t start;          // first stamped word, 0 = nothing stamped
        uint32_t block;
    } cases[] = {
        {"opaque", 0x00000001, 0, base, 32},
        {"opaque empty in the region array: translucent", 0x00000112, 0x80000000, base + 6 * (64 + 32), 32},
        {"no opaque or translucent: punch-through", 0x00032000, 0, base + 6 * 64, 128},
        {"no list sizes: nothing", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board->reset();
        ta.capture = true;
        reg(0x02C, kRegions);
        vram(kRegions + 4, c.first_pointer);
        vram(kRegions + 8, 0x80000000);
        reg(0x13C, tiles);
        reg(0x140, c.sizes);
        board->vram_generation = 9;
        board->generation = 4;
        open_list(base);
        std::vector<uint32_t> stamped;
        for (uint32_t a = base; a < base + 0x1000; a += 4)
            if (vram(a) == base)
                stamped.push_back(a);
        std::vector<uint32_t> expected;
        if (c.block) {
            for (uint32_t y = 0; y < 2; ++y)
                for (uint32_t x = 0; x < 3; ++x)
                    expected.push_back(c.start + (y * 3 + x) * c.block);
        }
        EXPECT_EQ(stamped, expected);
        for (uint32_t a : expected) {
            uint32_t page = (((a & 0x3FFFFC) << 1) | (a & 0x800000) | ((a >> 20) & 4)) >> 12;
            EXPECT_EQ(board->vram_page_marks[page], 9u);
            EXPECT_EQ(board->page_generations.video[page], 4u);
        }
    }
}

TEST_F(TaTest, ListInitCopiesItsPointersAndIsNeverStored)
{
    reg(0x164, 0x1111);
    reg(0x128, 0x2222);
    reg(0x144, 0x7FFFFFFF);  // bit 31 clear: nothing at all
    EXPECT_TRUE(ta.lists.empty());
    EXPECT_EQ(reg(0x134), 0u);
    EXPECT_EQ(reg(0x144), 0u);
    reg(0x144, 0x80000000);
    EXPECT_EQ(ta.lists.size(), 1u);
    EXPECT_EQ(ta.current, 0);
    EXPECT_EQ(reg(0x134), 0x1111u);
    EXPECT_EQ(reg(0x138), 0x2222u);
    EXPECT_EQ(reg(0x144), 0u);
    reg(0x160, 5);  // a continue is stored
    EXPECT_EQ(reg(0x160), 5u);
    EXPECT_EQ(ta.continue_count, 1);
}

TEST_F(TaTest, ListBuffersAreFoundByBaseAndReusedWhenStaleOrTooMany)
{
    // Same base: the same buffer; an init empties it, a continue does not.
    open_list(0x100000);
    send(0x20000000, 1);
    reg(0x160, 0);
    send(0x20000000, 2);
    EXPECT_EQ(ta.lists[0].params.size(), 64u);
    open_list(0x100000);
    EXPECT_EQ(ta.lists.size(), 1u);
    EXPECT_TRUE(ta.lists[0].params.empty());
    send(0x20000000, 3);

    // The last buffer left more than 60 renders is taken by the next new
    // list, without the old list's data even on a continue.
    open_list(0x180000);
    send(0x20000000, 4);
    ta.render_count += 61;
    reg(0x124, 0x300000);
    reg(0x160, 0);
    ASSERT_EQ(ta.lists.size(), 2u);
    EXPECT_EQ(ta.lists[0].key, 0x100000u);
    EXPECT_EQ(ta.lists[1].key, 0x300000u);
    EXPECT_TRUE(ta.lists[1].params.empty());
    EXPECT_EQ(ta.current, 1);

    // No more buffers than a save state holds: past 64 the one started
    // longest ago is taken.
    board->reset();
    ta.capture = true;
    for (uint32_t k = 0; k < 64; ++k) {
        open_list(0x400000 + k * 0x1000);
        send(0x20000000, k);
        ta.render_count += k % 2;  // two lists per render, none of them stale
    }
    open_list(0x400000);  // touched again: no longer the oldest
    ASSERT_EQ(ta.lists.size(), 64u);
    open_list(0x800000);
    open_list(0x900000);
    EXPECT_EQ(ta.lists.size(), 64u);
    EXPECT_EQ(ta.lists[0].key, 0x400000u);
    EXPECT_EQ(ta.lists[1].key, 0x800000u);
    EXPECT_EQ(ta.lists[2].key, 0x900000u);
    EXPECT_EQ(ta.lists[3].key, 0x403000u);
    EXPECT_TRUE(ta.lists[1].params.empty());
    EXPECT_EQ(ta.current, 2);
}

// Lists with their own keys, handed over by the render start.
class RenderStart : public TaTest {
protected:
    std::vector<orvex2::Ta::Frame> frames;

    RenderStart()
    {
        ta.callback = [this](const orvex2::Ta::Frame& f) { frames.push_back(f); };
        reg(0x02C, kRegions);
    }
    // A list whose blocks carry its key, and the word at `at` holding the key,
    // as the stamping would leave it.
    void list_with_key(uint32_t key, uint32_t at)
    {
        open_list(key);
        send(0x20000000, key);
        vram(at, key);
    }
    // A region entry: control word and the five list pointers.
    void entry(uint32_t index, uint32_t control, std::array<uint32_t, 5> pointers, uint32_t size = 20)
    {
        uint32_t a = kRegions + index * size;
        vram(a, control);
        for (uint32_t i = 0; i < size / 4 - 1; ++i)
            vram(a + 4 + 4 * i, pointers[i]);
    }
    std::vector<uint32_t> keys_handed_over() const
    {
        std::vector<uint32_t> keys;
        for (size_t at = 0; !frames.empty() && at < frames.back().params.size(); at += 32) {
            uint32_t k;
            std::memcpy(&k, frames.back().params.data() + at + 4, 4);
            keys.push_back(k);
        }
        return keys;
    }
};

constexpr uint32_t E = 0x80000000;  // an empty list pointer

TEST_F(RenderStart, HandsOverTheFirstTilesListsInRegionOrder)
{
    const struct {
        const char* name;
        std::vector<std::pair<uint32_t, std::array<uint32_t, 5>>> entries;  // control, pointers
        uint32_t entry_size;
        uint32_t format;  // register 0x07C
        std::vector<uint32_t> keys;
    } cases[] = {
        {"three passes of the first tile, each by its first list",
         {{0, {0x10000, E, E, E, E}}, {0, {E, E, 0x20000, E, E}}, {0x80000000, {0x30000, E, E, E, E}}},
         20, 0, {0x10000, 0x20000, 0x30000}},
        {"a dummy first entry is passed over", {{0, {E, E, E, E, E}}, {0x80000000, {0x20000, E, E, E, E}}}, 20, 0,
         {0x20000}},
        {"another tile ends the walk", {{0, {0x10000, E, E, E, E}}, {4, {0x20000, E, E, E, E}}}, 20, 0, {0x10000}},
        {"an entry with no list ends the walk",
         {{0, {0x30000, E, E, E, E}}, {0, {E, E, E, E, E}}, {0, {0x10000, E, E, E, E}}}, 20, 0, {0x30000}},
        {"punch-through pointers of 24-byte entries", {{0, {E, E, E, E, 0x20000}}, {0x80000000, {0x10000, E, E, E, E}}},
         24, 1u << 21, {0x20000, 0x10000}},
        {"bit 29 makes the entries 24 bytes",
         {{1u << 29, {E, 0x50000, E, E, 0x30000}}, {0x80000000, {0x10000, E, E, E, E}}}, 24, 0, {0x30000, 0x10000}},
        {"20-byte entries have no punch-through pointer", {{0, {E, 0x50000, E, E, 0x20000}}}, 20, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board->reset();
        ta.capture = true;
        frames.clear();
        reg(0x02C, kRegions);
        reg(0x07C, c.format);
        for (uint32_t key : {0x10000u, 0x20000u, 0x30000u})
            list_with_key(key, key);
        for (size_t i = 0; i < c.entries.size(); ++i)
            entry(static_cast<uint32_t>(i), c.entries[i].first, c.entries[i].second, c.entry_size);
        reg(0x014, 1);
        if (c.keys.empty()) {
            EXPECT_TRUE(frames.empty());
            EXPECT_EQ(ta.lists.size(), 3u);
            continue;
        }
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(keys_handed_over(), c.keys);
        EXPECT_EQ(ta.lists.size(), 3 - c.keys.size());  // the lists handed over are gone
        // The last list opened is the current one, until it is handed over.
        bool current_taken = std::find(c.keys.begin(), c.keys.end(), 0x30000u) != c.keys.end();
        EXPECT_EQ(ta.current, current_taken ? -1 : static_cast<int>(ta.lists.size()) - 1);
    }
}

TEST_F(RenderStart, AtMostTenListsAndUnknownKeysAreSkipped)
{
    for (uint32_t k = 0; k < 12; ++k) {
        list_with_key(0x10000 * (k + 1), 0x10000 * (k + 1));
        entry(k, 0, {k == 1 ? 0x500000u : 0x10000 * (k + 1), E, E, E, E});  // entry 1 points at no list
    }
    reg(0x014, 1);
    ASSERT_EQ(frames.size(), 1u);
    std::vector<uint32_t> expected;
    for (uint32_t k = 0; k < 10; ++k)
        if (k != 1)
            expected.push_back(0x10000 * (k + 1));
    EXPECT_EQ(keys_handed_over(), expected);
    EXPECT_EQ(ta.lists.size(), 3u);
}

TEST_F(RenderStart, HandsOverRegistersAndStreamsThenRaisesRenderDoneLater)
{
    list_with_key(0x10000, 0x10000);
    ta.lists[0].quarn_records = {1, 0, 0, 0, 0};
    entry(0, 0x80000000, {0x10000, E, E, E, E});
    reg(0x040, 0x00ABCDEF);
    clear_status();
    reg(0x014, 1);
    ASSERT_EQ(frames.size(), 1u);
    const orvex2::Ta::Frame& f = frames[0];
    uint32_t border;
    std::memcpy(&border, f.regs.data() + 0x040, 4);
    EXPECT_EQ(border, 0x00ABCDEFu);
    EXPECT_EQ(f.params.size(), 32u);
    EXPECT_EQ(f.quarn_stream, (std::vector<uint8_t>{1, 0, 0, 0, 0}));
    EXPECT_EQ(ta.frames, 1u);
    EXPECT_EQ(ta.render_count, 2);
    EXPECT_EQ(ta.current, -1);
    EXPECT_FALSE(ta.pool.empty());  // the streams' storage is kept for the next lists

    run_cycles(orvex2::Ta::kRenderDoneCycles - 2 * orvex2::kSliceCycles);
    EXPECT_EQ(both_normal_words() & 7, 0u);
    run_cycles(4 * orvex2::kSliceCycles);
    EXPECT_EQ(both_normal_words() & 7, 7u);
}

TEST_F(RenderStart, WithNothingToDrawRenderDoneComesEarlyAndNoFrame)
{
    reg(0x140, 0);  // nothing stamped, so the region array finds no list
    open_list(0x100000);
    entry(0, 0x80000000, {0x100000, E, E, E, E});
    clear_status();
    reg(0x014, 1);
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(ta.frames, 0u);
    EXPECT_EQ(ta.lists.size(), 1u);
    run_cycles(orvex2::Ta::kEmptyRenderCycles + 2 * orvex2::kSliceCycles);
    EXPECT_EQ(both_normal_words() & 7, 7u);
}

TEST_F(RenderStart, StampedListsAreFoundAgainAndCaptureOffHandsNothingOver)
{
    // The whole road: list init stamps, the region array points at the
    // stamp, the render start finds the list by it.
    reg(0x13C, 0);
    reg(0x140, 1);
    entry(0, 0x80000000, {0x100000, E, E, E, E});
    open_list(0x100000);
    send(0x20000000, 0x100000);
    reg(0x014, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(keys_handed_over(), std::vector<uint32_t>{0x100000});

    ta.capture = false;
    open_list(0x100000);
    send(0x20000000, 0x100000);
    reg(0x014, 1);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(ta.frames, 2u);
    EXPECT_TRUE(ta.frame.params.empty());
}

TEST_F(RenderStart, ResetFreesListsButKeepsCallbackCaptureAndPool)
{
    list_with_key(0x10000, 0x10000);
    list_with_key(0x20000, 0x20000);
    entry(0, 0x80000000, {0x10000, E, E, E, E});
    reg(0x014, 1);
    ta.quarn_status = 3;
    ta.pending_half = 1;
    size_t pool = ta.pool.size();
    ASSERT_GT(pool, 0u);
    ASSERT_EQ(ta.lists.size(), 1u);
    board->reset();
    EXPECT_TRUE(ta.lists.empty());
    EXPECT_EQ(ta.current, -1);
    EXPECT_EQ(ta.render_count, 1);
    EXPECT_EQ(ta.frames + ta.params_accepted, 0u);
    EXPECT_EQ(ta.quarn_status, 0u);
    EXPECT_EQ(ta.pending_half, 0);
    EXPECT_EQ(ta.list_type, -1);
    EXPECT_TRUE(ta.capture && ta.callback);
    EXPECT_EQ(ta.pool.size(), pool);
}

} // namespace
