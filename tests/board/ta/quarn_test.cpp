// The Quarn command walker: how command streams become records, and the
// three commands it acts on itself.
#include "board/quarn.h"

#include "tests/board/ta/ta_fixture.h"

#include <string>
#include <vector>

namespace {

using tatest::Block;
using tatest::TaTest;

constexpr uint32_t kQuarnRamSize = 32u << 20;

uint32_t command(uint32_t type) { return orvex2::quarn::kCommandBit | (type << 8); }

struct Record {
    uint8_t kind;
    std::vector<uint8_t> bytes;
    bool operator==(const Record&) const = default;
};

std::vector<Record> parse(const std::vector<uint8_t>& stream)
{
    std::vector<Record> out;
    for (size_t at = 0; at + 5 <= stream.size();) {
        uint32_t n;
        std::memcpy(&n, stream.data() + at + 1, 4);
        out.push_back({stream[at], std::vector<uint8_t>(stream.begin() + at + 5, stream.begin() + at + 5 + n)});
        at += 5 + n;
    }
    return out;
}

class QuarnTest : public TaTest {
protected:
    // Blocks into Quarn RAM at `offset`; returns their bytes.
    std::vector<uint8_t> put(uint32_t offset, const std::vector<Block>& blocks)
    {
        std::vector<uint8_t> bytes = tatest::bytes_of(blocks);
        std::memcpy(board->quarn_ram.data() + offset, bytes.data(), bytes.size());
        return bytes;
    }
    // One command through the window, word by word over the bus.
    void window(const Block& b)
    {
        for (uint32_t i = 0; i < 8; ++i)
            board->store32(0xA9000000 + 4 * i, b[i]);
    }
    Block call(uint32_t offset, uint32_t length) { return {command(8), 0, 0, 0, offset, 0, length, 0}; }
    // With no list open the records go to the frame itself.
    std::vector<Record> records() const { return parse(ta.frame.quarn_records); }
    static std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t from, size_t n)
    {
        return std::vector<uint8_t>(v.begin() + from, v.begin() + from + n);
    }
};

const Block kHeader{0x80000000, 1, 2, 3, 0, 0, 0, 0};  // vertex type 0: 32-byte vertices
const Block kVertex{0xE0000000, 4, 5, 6, 0, 0, 0, 0};
const Block kLast{0xF0000000, 7, 8, 9, 0, 0, 0, 0};
const Block kEnd{};

TEST_F(QuarnTest, CommandsAreRecordedWithTheSizeTheirTypeGives)
{
    auto with_items = [](uint32_t format, uint32_t items) { return Block{command(7), 0, 0, 0, 0, 0, format, items}; };
    const struct {
        const char* name;
        Block head;
        size_t size;
    } cases[] = {
        {"type 0", {command(0)}, 32},
        {"type 3", {command(3)}, 32},
        {"type 4", {command(4), 15, 126}, 32},
        {"type 4 with 15 and 127", {command(4), 15, 127}, 160},
        {"type 5", {command(5)}, 64},
        {"type 7, format 74, 3 items", with_items(74, 3), 128},
        {"type 7, format 2", with_items(2, 2), 64},
        {"type 7, format 66", with_items(66, 4), 128},
        {"type 7, format 266", with_items(266, 4), 192},
        {"type 7, unknown format: no items", with_items(3, 9), 32},
        {"type 14 that raises nothing", {command(14), 0xFFFFFFFF, 0, 0x80}, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ta.frame.quarn_records.clear();
        std::vector<Block> list(c.size / 32, Block{0x12345678, 0x9ABCDEF0});  // data after the head
        list[0] = c.head;
        list.push_back({command(0), 0xAA});  // the next command starts where the size says
        std::vector<uint8_t> bytes = put(0x1000, list);
        window(call(0x1000, static_cast<uint32_t>(bytes.size())));
        std::vector<Record> expected = {
            {orvex2::quarn::kCallStart | orvex2::quarn::kFromWindow, tatest::bytes_of({call(0x1000, bytes.size())})},
            {orvex2::quarn::kCommand, slice(bytes, 0, c.size)},
            {orvex2::quarn::kCommand, slice(bytes, c.size, 32)},
            {orvex2::quarn::kCallEnd | orvex2::quarn::kFromWindow, {}},
        };
        EXPECT_EQ(records(), expected);
        EXPECT_EQ(ta.quarn_errors, 0u);
    }
}

TEST_F(QuarnTest, ParametersPassThroughInGroupsBetweenCommands)
{
    const Block sprite{0xA0000000, 1};
    const Block sprite_vertex{0xF0000000, 2};
    std::vector<uint8_t> bytes = put(0, {kHeader, kVertex, kLast, sprite, sprite_vertex, {}, kEnd, {command(0)},
                                         {0x20000000}, {0x81000000}, kVertex, {}, kEnd});
    window(call(0, static_cast<uint32_t>(bytes.size())));
    std::vector<Record> r = records();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[1], (Record{0, slice(bytes, 0, 224)}));
    EXPECT_EQ(r[2], (Record{1, slice(bytes, 224, 32)}));
    EXPECT_EQ(r[3], (Record{0, slice(bytes, 256, 160)}));
    EXPECT_EQ(ta.list_type, -1);  // the end of list closed the volume list
    EXPECT_EQ(ta.vertex_mode, 0);
}

TEST_F(QuarnTest, AStripRunsToItsLastVertexWhateverTheWordsSay)
{
    // 64-byte vertices: each second half is data, however it looks.
    const Block textured{0x80000018};
    const Block half{command(0)};  // a command bit in the middle of a vertex
    std::vector<uint8_t> bytes = put(0, {textured, kVertex, half, kLast, half, {command(3)}});
    window(call(0, static_cast<uint32_t>(bytes.size())));
    std::vector<Record> r = records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1], (Record{0, slice(bytes, 0, 160)}));
    EXPECT_EQ(r[2], (Record{1, slice(bytes, 160, 32)}));
    EXPECT_EQ(ta.vertex_mode, 2);
}

TEST_F(QuarnTest, AParameterCutByTheEndOfAChunkLeavesItsSecondHalfPending)
{
    // A 64-byte header through the window: its second half comes alone in
    // the next command, and is not read as the end of list it looks like.
    window({0x8000002C, 1});
    EXPECT_EQ(ta.pending_half, 1);
    EXPECT_EQ(ta.list_type, 0);
    window(kEnd);
    EXPECT_EQ(ta.pending_half, 0);
    EXPECT_EQ(ta.list_type, 0);
    std::vector<Record> r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].kind, orvex2::quarn::kPassThrough | orvex2::quarn::kFromWindow);
    EXPECT_EQ(r[1], (Record{0x80, tatest::bytes_of({kEnd})}));

    // The same for a 64-byte vertex, a volume vertex and a sprite vertex at
    // the end of a list in RAM.
    const struct {
        const char* name;
        std::vector<Block> blocks;
    } cases[] = {
        {"64-byte vertex", {{0x80000018}, kVertex}},
        {"volume vertex", {{0x81000000}, kVertex}},
        {"sprite vertex", {{0xA0000000}, kVertex}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window(kEnd);  // perhaps the pending half of the last case
        window(kEnd);  // an end of list: no list type
        ta.frame.quarn_records.clear();
        std::vector<uint8_t> bytes = put(0x2000, c.blocks);
        window(call(0x2000, static_cast<uint32_t>(bytes.size())));
        EXPECT_EQ(ta.pending_half, 1);
        EXPECT_EQ(records().at(1), (Record{0, bytes}));
    }
}

TEST_F(QuarnTest, CallsAndJumpsStayInsideTheRam)
{
    // A call whose length runs past the RAM's end walks only to the end.
    std::vector<uint8_t> tail = put(kQuarnRamSize - 64, {{command(0), 1}, {command(3), 2}});
    window(call(kQuarnRamSize - 64, 0x10000));
    std::vector<Record> r = records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1], (Record{1, slice(tail, 0, 32)}));
    EXPECT_EQ(r[2], (Record{1, slice(tail, 32, 32)}));

    // A call aligns its offset down to 8 bytes; a jump leaves no record of
    // its own; a length that is not whole blocks drops the rest.
    ta.frame.quarn_records.clear();
    std::vector<uint8_t> list = put(0x3000, {{command(0), 3}, {command(0), 4}});
    window({command(15), 0x3000, 0, 48});
    window(call(0x3007, 32));
    r = records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], (Record{1, slice(list, 0, 32)}));
    EXPECT_EQ(r[2], (Record{1, slice(list, 0, 32)}));
    EXPECT_EQ(ta.quarn_commands, 7u);  // the window's three and the four walked
}

TEST_F(QuarnTest, InterruptCommandsRaiseOnlyEndOfListBits)
{
    const struct {
        uint32_t w1, w3;
        uint32_t raised;
        bool fails;
    } cases[] = {
        {0, 0x80, 1u << 7, false},        {0, 0x400, 1u << 10, false},
        {0, 0x200000, 1u << 21, false},   {0xFFFFFFFF, 0x80, 0, false},
        {0, 0, 0, false},                 {0, 0x800, 0, true},
        {0, 0x180, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w3);
        clear_status();
        ta.quarn_status = 0;
        uint64_t errors = ta.quarn_errors;
        uint32_t pointer = reg(0x138);
        window({command(14), c.w1, 0, c.w3});
        EXPECT_EQ(both_normal_words(), c.raised);
        EXPECT_EQ(board->tamsel.normal, c.raised);
        EXPECT_EQ(reg(0x138), pointer + (c.raised ? 32 : 0));
        EXPECT_EQ(ta.quarn_errors, errors + c.fails);
        EXPECT_EQ(ta.quarn_status, c.fails ? 0x12u : 0x02u);
    }
}

TEST_F(QuarnTest, CopiesReachVideoRamAndFinishAfter512Cycles)
{
    put(0x4000, {{0x11111111, 0x22222222}, {0x33333333}});
    for (uint32_t i = 0; i < 64; ++i)
        board->system_ram[0x8000 + i] = static_cast<uint8_t>(0xC0 + i);
    board->onchip.word(orvex2::OnChip::DMAC, 0x20) = 0x8C008000;  // channel 2's source
    board->vram_generation = 5;
    board->generation = 7;

    // From Quarn RAM across a page boundary of video RAM.
    window({command(15), (1u << 29) | 0x4000, 0x1000FF0, 64});
    EXPECT_EQ(std::memcmp(board->video_ram.data() + 0xFF0, board->quarn_ram.data() + 0x4000, 64), 0);
    EXPECT_EQ(board->vram_page_marks[0], 5u);
    EXPECT_EQ(board->vram_page_marks[1], 5u);
    EXPECT_EQ(board->page_generations.video[1], 7u);
    EXPECT_EQ(board->vram_page_marks[2], 1u);
    EXPECT_EQ(ta.quarn_status, 0u);  // not taken while the copy runs
    run_cycles(orvex2::Ta::kQuarnCopyCycles + orvex2::kSliceCycles);
    EXPECT_EQ(ta.quarn_status, orvex2::quarn::kStatusCopyDone);

    // From system RAM at the source register, clamped at video RAM's end.
    window({command(15), 1u << 31, 0xFFFFE0, 64});
    EXPECT_EQ(std::memcmp(board->video_ram.data() + 0xFFFFE0, board->system_ram.data() + 0x8000, 32), 0);
    EXPECT_EQ(board->vram_page_marks[4095], 5u);

    // Longer than video RAM: refused before anything is copied.
    ta.quarn_status = 0;
    board->video_ram[0x20000] = 0xEE;
    window({command(15), (1u << 29) | 0x4000, 0x20000, 0x1000001});
    EXPECT_EQ(board->video_ram[0x20000], 0xEE);
    EXPECT_EQ(ta.quarn_status, 0x12u);
    EXPECT_EQ(ta.quarn_errors, 1u);
    EXPECT_TRUE(records().empty());  // copies leave no record
}

TEST_F(QuarnTest, MalformedStreamsFailAndKeepWhatCameBefore)
{
    const struct {
        const char* name;
        std::vector<Block> list;
        size_t records;  // kept before the failure, the call's opening one included
    } cases[] = {
        {"unknown command type", {{command(0)}, {command(1)}}, 2},
        {"parameter type 3", {{command(0)}, kHeader, {0x60000000}}, 2},
        {"parameter type 6 after a good group", {kHeader, {command(0)}, {0xC0000000}}, 3},
        {"a list that calls itself", {call(0x5000, 64)}, orvex2::quarn::kMaxNesting + 1},
        {"a list that jumps to itself", {{command(15), 0x5000, 0, 32}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ta.frame.quarn_records.clear();
        ta.quarn_status = 0;
        uint64_t errors = ta.quarn_errors;
        put(0x5000, c.list);
        if (c.list[0][0] == command(15))
            window(c.list[0]);  // the jump itself comes through the window
        else
            window(call(0x5000, static_cast<uint32_t>(c.list.size() * 32)));
        EXPECT_EQ(ta.quarn_errors, errors + 1);
        EXPECT_EQ(ta.quarn_status, 0x12u);
        EXPECT_EQ(records().size(), c.records);
    }
    // The next command starts afresh.
    ta.quarn_status = 0;
    window({command(0)});
    EXPECT_EQ(ta.quarn_status, orvex2::quarn::kStatusTaken);
}

TEST_F(QuarnTest, ACommandThatFansOutPastItsByteBudgetFails)
{
    // 1,088 calls of a 64 KB list: 68 MB for one command, though no call
    // nests deeper than one level.
    constexpr uint32_t kList = 0x1000000, kListSize = 0x10000, kCalls = 1088;
    put(kList, std::vector<Block>(kListSize / 32, Block{command(0)}));
    put(0, std::vector<Block>(kCalls, call(kList, kListSize)));
    ta.capture = false;
    window(call(0, kCalls * 32));
    EXPECT_EQ(ta.quarn_errors, 1u);
    EXPECT_LT(ta.quarn_commands, uint64_t{kCalls} * (kListSize / 32));

    window(call(0, 1000 * 32));  // 1,000 calls fit
    EXPECT_EQ(ta.quarn_errors, 1u);
}

TEST_F(QuarnTest, TheWindowWaitsForItsLastWordAndRecordsOnlyWhenCapturing)
{
    for (uint32_t i = 0; i < 7; ++i)
        board->store32(0xA9000000 + 4 * i, command(0));
    board->store16(0xA900001C, 0);  // narrow writes are dropped
    EXPECT_EQ(ta.quarn_commands, 0u);
    board->store32(0xA9ABCDFC, 0x99);  // any address: word (address >> 2) & 7
    EXPECT_EQ(ta.quarn_commands, 1u);
    EXPECT_EQ(records().at(0).bytes.back(), 0u);
    EXPECT_EQ(records().at(0).bytes[28], 0x99);

    // Records go to the open list.
    open_list(0x100000);
    window({command(3)});
    EXPECT_EQ(parse(ta.lists[0].quarn_records).size(), 1u);

    ta.capture = false;
    window({command(14), 0, 0, 0x100});
    EXPECT_EQ(parse(ta.lists[0].quarn_records).size(), 1u);
    EXPECT_EQ(both_normal_words(), 1u << 8);
}

} // namespace
