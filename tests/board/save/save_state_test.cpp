// Saving and loading whole boards: the layout, the round trip, incremental
// saves and loads by page generation, foreign states compared page by page,
// and the hand-shake with an attached recompiler.
#include "tests/board/save/save_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace savetest;
using orvex2::kPageSize;
using orvex2::save_state::kQuarnRamAt;
using orvex2::save_state::kSoundRamAt;
using orvex2::save_state::kSystemRamAt;
using orvex2::save_state::kVideoRamAt;

TEST(SaveState, AFullStateHasTheHeaderTheMemoriesAndEveryRowInOrder)
{
    auto board = make_board();
    exercise(*board);
    uint32_t generation = board->generation;
    std::vector<uint8_t> s = full_state(*board);

    ASSERT_GT(s.size(), kFixedSize);
    EXPECT_EQ(std::memcmp(s.data(), "ZK4S", 4), 0);
    EXPECT_EQ(get32(s, 4), 1u);
    EXPECT_EQ(get32(s, 8), board->board_id);
    EXPECT_EQ(get32(s, 12), board->reset_epoch);
    EXPECT_EQ(get32(s, 16), generation);
    EXPECT_EQ(get32(s, 20), 0u);
    EXPECT_EQ(board->generation, generation + 1);
    EXPECT_EQ(std::memcmp(s.data() + kSystemRamAt, board->system_ram.data(), board->system_ram.size()), 0);
    EXPECT_EQ(std::memcmp(s.data() + kSoundRamAt, board->sound_ram.data(), board->sound_ram.size()), 0);
    EXPECT_EQ(std::memcmp(s.data() + kVideoRamAt, board->video_ram.data(), board->video_ram.size()), 0);
    EXPECT_EQ(std::memcmp(s.data() + kQuarnRamAt, board->quarn_ram.data(), board->quarn_ram.size()), 0);

    // The rows sit where the format's table puts them, and the variable
    // ones hold what the exercise left.
    Rows r = rows_of(s);
    EXPECT_EQ(r.end, s.size());
    EXPECT_EQ(get64(s, r.at[14]), board->tamsel.table.size());
    EXPECT_EQ(get64(s, r.at[19]), 1u);   // the serial answer waiting for its completion
    EXPECT_EQ(get64(s, r.at[29]), 1u);   // the open display list
    EXPECT_EQ(get64(s, r.at[43]), 2u);   // two accesses to nothing
    EXPECT_EQ(get32(s, r.at[3]), static_cast<uint32_t>(board->scheduler.countdown));
    EXPECT_EQ(get64(s, r.at[35]), board->brell.active_mask);
    EXPECT_EQ(get64(s, r.at[35]) & 1, 1u);
    EXPECT_EQ(std::memcmp(s.data() + r.at[45], board->backup_ram.data(), board->backup_ram.size()), 0);
}

TEST(SaveState, SaveLoadSaveGivesTheSameBytesAndBoardsRunTheSameWayAlike)
{
    // Two boards run the same way write the same bytes; only the header
    // names the board.
    auto board = make_board();
    auto other = make_board();
    exercise(*board);
    exercise(*other);
    std::vector<uint8_t> first = full_state(*board);
    std::vector<uint8_t> twin = full_state(*other);
    EXPECT_NE(get32(first, 8), get32(twin, 8));
    EXPECT_TRUE(same_body(first, twin));

    // Run on, then go back: the board is as it was, on this board and on
    // the other one after it ran differently.
    exercise(*board, 300, 7);
    ASSERT_FALSE(same_body(first, full_state(*board)));
    ASSERT_TRUE(board->load_state(first.data(), first.size()));
    EXPECT_TRUE(same_body(first, full_state(*board)));
    exercise(*other, 200, 8);
    ASSERT_TRUE(other->load_state(first.data(), first.size()));
    EXPECT_TRUE(same_body(first, full_state(*other)));

    // Both go on the same way.
    exercise(*board, 300, 9);
    exercise(*other, 300, 9);
    EXPECT_TRUE(same_body(full_state(*board), full_state(*other)));
}

// A page of the previous state in `out` is spoiled: an incremental save
// leaves it as it is unless the page was written since.
TEST(SaveState, AnIncrementalSaveCopiesOnlyThePagesWrittenSinceItsBase)
{
    auto board = make_board();
    exercise(*board);
    std::vector<uint8_t> out = full_state(*board);
    const size_t clean_sound = kSoundRamAt + 100 * kPageSize, written_sound = kSoundRamAt + 200 * kPageSize;
    const size_t clean_video = kVideoRamAt + 3000 * kPageSize, clean_quarn = kQuarnRamAt + 5000 * kPageSize;
    for (size_t at : {clean_sound, written_sound, clean_video, clean_quarn})
        out[at] ^= 0xFF;
    board->write32(0x00800000 + 200 * kPageSize, 0x12345678);

    board->save_state(out);
    EXPECT_EQ(out[clean_sound], static_cast<uint8_t>(board->sound_ram[100 * kPageSize] ^ 0xFF));
    EXPECT_EQ(out[clean_video], static_cast<uint8_t>(board->video_ram[3000 * kPageSize] ^ 0xFF));
    EXPECT_EQ(out[clean_quarn], static_cast<uint8_t>(board->quarn_ram[5000 * kPageSize] ^ 0xFF));
    EXPECT_EQ(get32(out, written_sound), 0x12345678u);

    // Apart from the spoiled pages it is the full state.
    std::vector<uint8_t> full = full_state(*board);
    for (size_t at : {clean_sound, clean_video, clean_quarn})
        out[at] ^= 0xFF;
    EXPECT_TRUE(same_body(out, full));
}

TEST(SaveState, AVectorThatHoldsNoBaseOfThisBoardGetsAFullCopy)
{
    auto board = make_board();
    auto other = make_board();
    exercise(*board);
    const size_t page = kSoundRamAt + 100 * kPageSize;

    // A state from before the last reset.
    std::vector<uint8_t> out = full_state(*board);
    out[page] ^= 0xFF;
    board->reset();
    exercise(*board);
    board->save_state(out);
    EXPECT_EQ(out[page], board->sound_ram[100 * kPageSize]);

    // Another board's state.
    std::vector<uint8_t> foreign = full_state(*other);
    foreign[page] ^= 0xFF;
    board->save_state(foreign);
    EXPECT_EQ(foreign[page], board->sound_ram[100 * kPageSize]);
    EXPECT_EQ(get32(foreign, 8), board->board_id);

    // A longer vector loses its old tail.
    size_t size = out.size();
    out.resize(size + 5000, 0xEE);
    board->save_state(out);
    EXPECT_EQ(out.size(), size);
}

TEST(SaveState, ALoadOfItsOwnStateRestoresOnlyPagesWrittenSinceAndMarksThemForTheFrameCopy)
{
    auto board = make_board();
    exercise(*board);
    std::vector<uint8_t> s = full_state(*board);
    // A page of the state that the board has not written since: trusted,
    // not copied. A page the board wrote: restored.
    s[kSoundRamAt + 300 * kPageSize] ^= 0xFF;
    uint8_t kept = board->sound_ram[300 * kPageSize];
    board->write32(0x00800000 + 301 * kPageSize, 0xABCDEF01);
    board->write32(0x04000000 + 7 * kPageSize, 0xABCDEF01);
    board->vram_generation = 50;

    ASSERT_TRUE(board->load_state(s.data(), s.size()));
    EXPECT_EQ(board->sound_ram[300 * kPageSize], kept);
    EXPECT_EQ(std::memcmp(board->sound_ram.data() + 301 * kPageSize, s.data() + kSoundRamAt + 301 * kPageSize, kPageSize), 0);
    EXPECT_EQ(board->vram_page_marks[7], 50u);
    EXPECT_LT(board->vram_page_marks[8], 50u);

    // A second load copies the same pages again: the first gave them the
    // current generation.
    board->vram_generation = 60;
    ASSERT_TRUE(board->load_state(s.data(), s.size()));
    EXPECT_EQ(board->vram_page_marks[7], 60u);
    EXPECT_LT(board->vram_page_marks[8], 50u);
}

TEST(SaveState, AForeignStateIsComparedPageByPage)
{
    auto a = make_board();
    auto b = make_board();
    exercise(*a, 100, 1);
    exercise(*b, 100, 2);
    std::vector<uint8_t> s = full_state(*a);
    // Pages that b never wrote and a did: b's copies differ and are taken.
    s[kSoundRamAt + 500 * kPageSize] ^= 0x5A;
    b->vram_generation = 77;
    ASSERT_TRUE(b->load_state(s.data(), s.size()));
    EXPECT_EQ(std::memcmp(b->sound_ram.data(), s.data() + kSoundRamAt, b->sound_ram.size()), 0);
    EXPECT_EQ(std::memcmp(b->system_ram.data(), s.data() + kSystemRamAt, b->system_ram.size()), 0);
    EXPECT_EQ(std::memcmp(b->video_ram.data(), s.data() + kVideoRamAt, b->video_ram.size()), 0);
    EXPECT_EQ(std::memcmp(b->quarn_ram.data(), s.data() + kQuarnRamAt, b->quarn_ram.size()), 0);
    // Only video pages that differed count as changed for the frame copy.
    size_t marked = 0;
    for (uint32_t mark : b->vram_page_marks)
        marked += mark == 77;
    EXPECT_GT(marked, 0u);
    EXPECT_LT(marked, 16u);
}

// What a load takes from the board rather than from the state: the intake
// table, the set of system registers, the sound chip's derived values; and
// the display-list streams, which the state does not hold, start empty.
TEST(SaveState, ALoadKeepsTheBoardsOwnTablesAndDerivesTheRest)
{
    auto board = make_board();
    exercise(*board);
    std::vector<uint8_t> s = full_state(*board);
    Rows r = rows_of(s);

    s[r.at[31] + 5] ^= 0xFF;  // the state's copy of the intake table
    // The last system register's key becomes one the table does not have.
    size_t n = get64(s, r.at[14]);
    size_t last = r.at[14] + 8 + 8 * (n - 1);
    uint32_t key = get32(s, last);
    put32(s, last, 0xFFFC);
    ASSERT_EQ(board->tamsel.table.count(0xFFFC), 0u);
    // Channel 0's pitch step and loop end disagree with its registers.
    orvex2::Channel ch;
    std::memcpy(&ch, s.data() + r.at[34], sizeof ch);
    uint32_t step = ch.step, lea = ch.lea;
    ch.step = 1;
    ch.lea = 7;
    std::memcpy(s.data() + r.at[34], &ch, sizeof ch);

    board->ta.capture = true;
    board->ta.lists.at(0).params.assign(64, 1);
    board->ta.frame.params.assign(32, 1);
    auto table = board->ta.table;
    size_t entries = board->tamsel.table.size();
    ASSERT_TRUE(board->load_state(s.data(), s.size()));

    EXPECT_EQ(board->ta.table, table);
    EXPECT_TRUE(board->ta.lists.at(0).params.empty());
    EXPECT_TRUE(board->ta.frame.params.empty());
    EXPECT_EQ(board->tamsel.table.size(), entries);
    EXPECT_EQ(board->tamsel.table.count(0xFFFC), 0u);
    EXPECT_EQ(board->tamsel.table.count(key), 1u);
    EXPECT_EQ(board->brell.channels[0].step, step);
    EXPECT_EQ(board->brell.channels[0].lea, lea);
    EXPECT_EQ(board->brell.sh4_line_raised, (board->tamsel.external & orvex2::kExtSound) != 0);
}

// --- With a recompiler attached ---------------------------------------------

TEST(SaveStateRecompiler, SystemRamIsIncrementalOnlyWhileTheTrackingHolds)
{
    auto board = make_board();
    TrackingRecompiler rec;
    board->cpu.rec = &rec;
    exercise(*board);
    // The first save hands over the page table and arms the tracking.
    uint32_t generation = board->generation;
    std::vector<uint8_t> out = full_state(*board);
    EXPECT_EQ(rec.page_generation, board->page_generations.system.data());
    EXPECT_EQ(rec.generation, &board->generation);
    EXPECT_EQ(rec.armed, 1);
    EXPECT_EQ(board->tracking_generation, generation);
    EXPECT_EQ(board->recompiler_epoch, rec.flag_epoch);
    const size_t clean = kSystemRamAt + 4000 * kPageSize;
    const uint32_t written = 4001;

    // Written through the bus and through the CPU's direct path.
    out[clean] ^= 0xFF;
    board->write32(0x0C000000 + written * kPageSize, 0x600DF00D);
    board->cpu.write32(0x8C000000 + (written + 1) * kPageSize, 0x0BADCAFE);
    board->save_state(out);
    EXPECT_NE(out[clean], board->system_ram[4000 * kPageSize]);
    EXPECT_EQ(get32(out, kSystemRamAt + written * kPageSize), 0x600DF00Du);
    EXPECT_EQ(get32(out, kSystemRamAt + (written + 1) * kPageSize), 0x0BADCAFEu);
    EXPECT_EQ(rec.armed, 2);

    // A rebuild of the flags loses the records: the next save is whole.
    rec.rebuild({});
    board->save_state(out);
    EXPECT_EQ(out[clean], board->system_ram[4000 * kPageSize]);

    // Without a recompiler system RAM is always whole.
    out[clean] ^= 0xFF;
    board->cpu.rec = nullptr;
    board->save_state(out);
    EXPECT_EQ(out[clean], board->system_ram[4000 * kPageSize]);
}

TEST(SaveStateRecompiler, AnOwnStateRestoresTrackedPagesAndDropsCodeOnlyWhereBytesChange)
{
    auto board = make_board();
    TrackingRecompiler rec;
    board->cpu.rec = &rec;
    rec.rebuild({10, 11, 12});
    exercise(*board);
    std::vector<uint8_t> s = full_state(*board);
    s[kSystemRamAt + 12 * kPageSize] ^= 0xFF;  // not written since: trusted
    board->write32(0x0C000000 + 10 * kPageSize, 0x11111111);  // code page, written
    board->write32(0x0C000000 + 20 * kPageSize, 0x22222222);  // data page, written
    rec.code_writes.clear();

    ASSERT_TRUE(board->load_state(s.data(), s.size()));
    EXPECT_EQ(get32(board->system_ram, 10 * kPageSize), get32(s, kSystemRamAt + 10 * kPageSize));
    EXPECT_EQ(get32(board->system_ram, 20 * kPageSize), get32(s, kSystemRamAt + 20 * kPageSize));
    EXPECT_NE(board->system_ram[12 * kPageSize], s[kSystemRamAt + 12 * kPageSize]);
    EXPECT_EQ(rec.code_writes, (std::vector<Notified>{{10 * kPageSize, kPageSize, 10}}));
    board->cpu.rec = nullptr;
}

TEST(SaveStateRecompiler, AForeignStateDropsCodeOnlyOnPagesThatDiffer)
{
    auto a = make_board();
    auto b = make_board();
    TrackingRecompiler rec;
    b->cpu.rec = &rec;
    full_state(*b);
    rec.rebuild({1, 2, 3});
    a->write32(0x0C000000 + 2 * kPageSize, 0x33333333);
    a->write32(0x0C000000 + 9 * kPageSize, 0x44444444);
    std::vector<uint8_t> s = full_state(*a);
    rec.code_writes.clear();
    ASSERT_TRUE(b->load_state(s.data(), s.size()));
    EXPECT_EQ(rec.code_writes, (std::vector<Notified>{{2 * kPageSize, kPageSize, 2}}));
    EXPECT_EQ(std::memcmp(b->system_ram.data(), s.data() + kSystemRamAt, b->system_ram.size()), 0);
    // The flags were rebuilt since the last save: tracking starts afresh.
    EXPECT_EQ(b->tracking_generation, 0xFFFFFFFFu);
    b->cpu.rec = nullptr;
}

} // namespace
