// The game RAM patches: each checks its signature, applies once, changes
// nothing the second time, tells the recompiler, and undoes where it can.
#include "game/patches.h"

#include "tests/game/game_fixture.h"

#include <bit>
#include <gtest/gtest.h>

namespace {

using namespace gametest;
using orvex2::EditionKind;

// Ratios lie in game RAM as the raw bits of a float, so tests compare words exactly and need no
// tolerance.
constexpr uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Sets up a Zamirel disc board with a recorder attached and the four RAM words that hold its
// aspect ratio. Each test gets a new fixture, so told starts empty. When the board goes back to
// the pool, wipe clears cpu.rec, so the next test does not inherit a pointer to this recorder.
class AspectTest : public testing::Test {
protected:
    BoardPtr board = make_board(EditionKind::zk4zam);
    RecordingRecompiler rec;
    // Kept in the order patch_aspect visits them, since a test expects the first report to be
    // places[0].
    const std::vector<uint32_t> places{0x029A34, 0x0946E0, 0x092D90, 0x0AEA20};

    AspectTest() { board->cpu.rec = &rec; }
    void fill(uint32_t value)
    {
        for (uint32_t p : places)
            put32(*board, p, value);
    }
    std::vector<uint32_t> values() const
    {
        std::vector<uint32_t> v;
        for (uint32_t p : places)
            v.push_back(get32(*board, p));
        return v;
    }
};

TEST_F(AspectTest, FourThirdsEverywhereWritesNothing)
{
    fill(orvex2::kAspect4x3);
    // False although all four places hold a known ratio; a board already at 64:27 gives true
    // further down. Shape 9 is out of range and acts here like shape 0.
    EXPECT_FALSE(orvex2::patch_aspect(*board, 0));
    EXPECT_FALSE(orvex2::patch_aspect(*board, 9));
    EXPECT_TRUE(rec.told.empty());
    EXPECT_EQ(values(), std::vector<uint32_t>(4, orvex2::kAspect4x3));
}

TEST_F(AspectTest, UnknownPlaceIsLeftAndMakesTheResultFalse)
{
    fill(orvex2::kAspect16x10);
    // Zero is no ratio the patch knows, so this word stays, while the other three still go from
    // 16:10 straight to 16:9. One bad place makes the result false but does not stop or undo the
    // rest.
    put32(*board, places[1], 0);
    EXPECT_FALSE(orvex2::patch_aspect(*board, 2));
    EXPECT_EQ(values(), (std::vector<uint32_t>{orvex2::kAspect16x9, 0, orvex2::kAspect16x9, orvex2::kAspect16x9}));
    EXPECT_EQ(rec.told.size(), 3u);
    EXPECT_EQ(rec.told[0], (Told{places[0], 4}));

    // This also repairs places[1], so all four places are known again and the result is true.
    fill(orvex2::kAspect64x27);
    EXPECT_TRUE(orvex2::patch_aspect(*board, 3));
    EXPECT_EQ(rec.told.size(), 3u);  // already there: nothing to tell
}

TEST_F(AspectTest, OlderCustomRatioIsStillARatio)
{
    fill(orvex2::kAspect4x3);
    orvex2::set_custom_aspect(1.9f);
    EXPECT_TRUE(orvex2::patch_aspect(*board, 4));
    EXPECT_EQ(values(), std::vector<uint32_t>(4, bits(1.9f)));
    // The words still hold 1.9, which is now neither a fixed shape nor the current custom ratio.
    // The patch must recognise it all the same, or the game would be stuck at the old ratio.
    orvex2::set_custom_aspect(2.0f);
    EXPECT_TRUE(orvex2::patch_aspect(*board, 4));
    EXPECT_EQ(values(), std::vector<uint32_t>(4, bits(2.0f)));
    EXPECT_TRUE(orvex2::patch_aspect(*board, 2));
    EXPECT_EQ(values(), std::vector<uint32_t>(4, orvex2::kAspect16x9));
    EXPECT_EQ(orvex2::shape_aspect(4), 2.0f);
    orvex2::set_custom_aspect(16.0f / 9.0f);
}

TEST(Aspect, PlacesPerGame)
{
    auto board = make_board();
    set_game(*board, orvex2::placeholder::kZamirelId, false);
    // The cartridge has its own offsets, not the disc's moved by a fixed amount: the first differs
    // by 0x1A0, the second by 0x2580.
    EXPECT_EQ(orvex2::aspect_places(*board), (std::vector<uint32_t>{0x029894, 0x092160, 0x090810, 0x0AC4C0}));
    // A game of no known id, on a cartridge or a disc, is left alone.
    set_game(*board, 0x00585858, false);
    EXPECT_TRUE(orvex2::aspect_places(*board).empty());
    EXPECT_FALSE(orvex2::patch_aspect(*board, 2));
    set_game(*board, 0x00585858, true);
    EXPECT_TRUE(orvex2::aspect_places(*board).empty());
    EXPECT_FALSE(orvex2::patch_aspect(*board, 2));
    set_game(*board, orvex2::placeholder::kFirstGameId, false, 311);
    EXPECT_TRUE(orvex2::aspect_places(*board).empty());
}

TEST(Aspect, OffsetListText)
{
    // Items are hexadecimal in either case. Each is cut to the 32 MB of RAM and rounded down to a
    // word, so 29A37 gives 0x29A34 and FFFFFFFF gives 0x1FFFFFC. Parsing stops at the first empty
    // or malformed item and keeps what came before. Duplicates stay: a and B both round to 8.
    struct Case {
        const char* text;
        std::vector<uint32_t> places;
    } cases[] = {
        {"29A34,946E0", {0x029A34, 0x0946E0}},
        {"29A37", {0x029A34}},
        {"", {}},
        {"FFFFFFFF", {0x1FFFFFC}},
        {"10,,20", {0x10}},
        {"10;20", {0x10}},
        {"x10", {}},
        {"a,B,", {0x8, 0x8}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orvex2::parse_offset_list(c.text), c.places) << c.text;
}

TEST(Aspect, ShapeRatios)
{
    EXPECT_EQ(bits(orvex2::shape_aspect(0)), orvex2::kAspect4x3);
    EXPECT_EQ(bits(orvex2::shape_aspect(1)), orvex2::kAspect16x10);
    EXPECT_EQ(bits(orvex2::shape_aspect(2)), orvex2::kAspect16x9);
    EXPECT_EQ(bits(orvex2::shape_aspect(3)), orvex2::kAspect64x27);
    // A shape below the range falls back to 4:3.
    EXPECT_EQ(bits(orvex2::shape_aspect(-1)), orvex2::kAspect4x3);
}

TEST(BasePatches, AppliedOnceOnDiscEditionsOnly)
{
    auto board = make_board(EditionKind::zk4zam);
    RecordingRecompiler rec;
    board->cpu.rec = &rec;
    put16(*board, 0x074F68, 0x6843);
    put16(*board, 0x02066A, 0x0708);
    EXPECT_TRUE(orvex2::base_patches(*board));
    EXPECT_EQ(get16(*board, 0x074F68), 0xE800);
    EXPECT_EQ(get16(*board, 0x02066A), 0x0001);
    // Reports cover whole aligned words: the halfword at 0x02066A is told as four bytes from
    // 0x020668.
    EXPECT_EQ(rec.told, (std::vector<Told>{{0x074F68, 4}, {0x020668, 4}}));
    // A place that already holds its new value counts as success but is neither written nor told
    // again.
    EXPECT_TRUE(orvex2::base_patches(*board));
    EXPECT_EQ(rec.told.size(), 2u);

    // A place that holds neither value: the others still go in.
    put16(*board, 0x074F68, 0x6843);
    put16(*board, 0x02066A, 0x1234);
    EXPECT_FALSE(orvex2::base_patches(*board));
    EXPECT_EQ(get16(*board, 0x074F68), 0xE800);
    EXPECT_EQ(get16(*board, 0x02066A), 0x1234);

    // The Zamirel cartridge has none.
    auto cart = make_board(EditionKind::zk4zamct);
    put16(*cart, 0x074F68, 0x6843);
    // The old value is present, so the refusal comes from the edition and not from a failed
    // signature.
    EXPECT_FALSE(orvex2::base_patches(*cart));
    EXPECT_EQ(get16(*cart, 0x074F68), 0x6843);
}

TEST(PointerPatch, OnlyWithBothGuards)
{
    auto board = make_board(EditionKind::zk4zam);
    put32(*board, 0x041D50, 0x0C021180);
    // The pointer has its expected old value but the word at 0x019D38 is still zero, so nothing
    // may change. Once that word is in place, the pointer is turned to it: 0x0C019D38 is RAM
    // offset 0x019D38.
    orvex2::pointer_patch(*board);
    EXPECT_EQ(get32(*board, 0x041D50), 0x0C021180u);
    put32(*board, 0x019D38, 0xE000000B);
    orvex2::pointer_patch(*board);
    EXPECT_EQ(get32(*board, 0x041D50), 0x0C019D38u);

    auto halvn = make_board(EditionKind::zk4halvn);
    put32(*halvn, 0x019D38, 0xE000000B);
    put32(*halvn, 0x041D50, 0x0C021180);
    // Both guard words match here, so only the edition can be what holds the patch back.
    orvex2::pointer_patch(*halvn);
    EXPECT_EQ(get32(*halvn, 0x041D50), 0x0C021180u);
}

// Lays out the bytes around the switched halfword that toggle_patch checks. The byte at + 2 is not
// written. The last two words overlap at + 8, where both put 0x1B, so their order does not matter.
void toggle_signature(orvex2::Board& b, uint32_t at, uint16_t value)
{
    put32(b, at - 4, 0x0009400B);
    put16(b, at, value);
    put8(b, at + 3, 0x8B);
    put32(b, at + 5, 0x1B01AC90);
    put32(b, at + 8, 0x7628661B);
}

TEST(TogglePatch, SwitchesBetweenItsTwoForms)
{
    auto board = make_board(EditionKind::zk4zam);
    RecordingRecompiler rec;
    board->cpu.rec = &rec;
    const uint32_t at = 0x0BBC04;
    toggle_signature(*board, at, 0x2008);
    orvex2::toggle_patch(*board, true);
    EXPECT_EQ(get16(*board, at), 0x0018);
    EXPECT_EQ(rec.told, (std::vector<Told>{{at, 4}}));
    orvex2::toggle_patch(*board, true);
    EXPECT_EQ(rec.told.size(), 1u);
    orvex2::toggle_patch(*board, false);
    EXPECT_EQ(get16(*board, at), 0x2008);

    put16(*board, at, 0x1234);  // neither form
    orvex2::toggle_patch(*board, true);
    EXPECT_EQ(get16(*board, at), 0x1234);
    toggle_signature(*board, at, 0x2008);
    // The halfword is in a form the patch knows, but one differing byte beside it is enough to
    // leave it alone.
    put8(*board, at + 3, 0x89);  // the branch is another one
    orvex2::toggle_patch(*board, true);
    EXPECT_EQ(get16(*board, at), 0x2008);

    auto zk4 = make_board(EditionKind::zk4);
    toggle_signature(*zk4, at, 0x2008);
    // The same signature at the same offset in another edition must stay untouched.
    orvex2::toggle_patch(*zk4, true);
    EXPECT_EQ(get16(*zk4, at), 0x2008);
}

TEST(StubPatch, ReplacesExpectedPlacesAndPutsThemBack)
{
    auto board = make_board(EditionKind::zk4halvn);
    const uint32_t places[4] = {0x0B95E0, 0x0CB060, 0x0CB100, 0x0CB260};
    const uint16_t expected[4][4] = {{0x2F86, 0x2F96, 0x2FA6, 0x2FB6},
                                     {0x2F86, 0x2FE6, 0x4F22, 0x7FFC},
                                     {0x2FE6, 0x4F22, 0x6EF3, 0xD106},
                                     {0x2F86, 0x2F96, 0x2FA6, 0x2FB6}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            put16(*board, places[i] + 2 * k, expected[i][k]);
    // Changing the first of the four halfwords makes this place unknown. It is done before the
    // snapshot, so the final comparison also proves that undoing does not write the expected code
    // over it.
    put16(*board, places[2], 0x0009);  // a place the game changed
    auto before = snapshot(*board, 0, 0x0D0000);

    RecordingRecompiler rec;
    board->cpu.rec = &rec;
    // Undoing before anything was applied finds no stub and must write nothing.
    orvex2::stub_patch(*board, false);
    EXPECT_TRUE(rec.told.empty());

    orvex2::stub_patch(*board, true);
    for (int i : {0, 1, 3}) {
        // Eight bytes are replaced at each known place, the same length as the four expected
        // halfwords, and each place is told once.
        EXPECT_EQ(get32(*board, places[i]), 0xE000000Bu);
        EXPECT_EQ(get32(*board, places[i] + 4), 0x00090009u);
    }
    EXPECT_EQ(get16(*board, places[2]), 0x0009);
    EXPECT_EQ(rec.told.size(), 3u);
    orvex2::stub_patch(*board, true);
    EXPECT_EQ(rec.told.size(), 3u);

    orvex2::stub_patch(*board, false);
    // The range ends above the last place, so this catches stray writes between the places as well
    // as a faulty undo.
    EXPECT_EQ(snapshot(*board, 0, 0x0D0000), before);
}

// A picture of `length` bytes at `at` in video RAM and its search keys.
struct Picture {
    uint32_t length, anchor, prefilter;
    uint64_t anchor_hash, block_hash;
};

// Fills the picture and takes its keys from the bytes just written: the prefilter and a 32-byte
// hash at the anchor offset, then a hash of the whole block. The bytes repeat every 256, so with
// the anchor at 0x100 the start 0x123360 already matches the anchor of a picture at 0x123460, and
// the block hash has to reject it.
Picture place_picture(orvex2::Board& b, uint32_t at, uint32_t length, uint32_t anchor, uint8_t seed)
{
    for (uint32_t k = 0; k < length; ++k)
        b.video_ram[at + k] = static_cast<uint8_t>(k * 7 + seed);
    const uint8_t* p = b.video_ram.data() + at;
    return {length, anchor, orvex2::vram_prefilter(p + anchor), orvex2::fnv1a64(p + anchor, 32),
            orvex2::fnv1a64(p, length)};
}

TEST(VramBlocks, FoundByHashesAtItsBoundary)
{
    auto board = make_board();
    Picture pic = place_picture(*board, 0x123460, 1024, 0x100, 1);
    // A decoy earlier with the same anchor bytes but another block.
    std::copy_n(board->video_ram.begin() + 0x123460, 1024, board->video_ram.begin() + 0x1000);
    // Byte 5 lies outside the 32 anchor bytes at 0x100, so the decoy passes both quick tests and
    // fails on the block hash. The search must then go on.
    board->video_ram[0x1000 + 5] ^= 1;
    EXPECT_EQ(orvex2::find_vram_block(*board, pic.length, pic.anchor, pic.prefilter, pic.anchor_hash, pic.block_hash),
              0x123460);
    // Both hashes are right but one prefilter bit is wrong, and that alone makes the search give
    // -1.
    EXPECT_EQ(orvex2::find_vram_block(*board, pic.length, pic.anchor, pic.prefilter ^ 1, pic.anchor_hash,
                                      pic.block_hash),
              -1);
    // Not at a 32-byte boundary: not found.
    auto other = make_board();
    // 0x2010 is a multiple of 16 but not of 32.
    Picture odd = place_picture(*other, 0x2010, 1024, 0x100, 1);
    EXPECT_EQ(orvex2::find_vram_block(*other, odd.length, odd.anchor, odd.prefilter, odd.anchor_hash, odd.block_hash),
              -1);
}

TEST(VramBlocks, ReplacesEveryCopyAndMarksItsPages)
{
    auto board = make_board();
    // The replacement is longer than the pattern. 704 bytes are written and the byte after each
    // copy stays 0, so the pattern's length sets how much is replaced.
    std::vector<uint8_t> pattern(704), replacement(800, 0xEE);
    for (size_t k = 0; k < pattern.size(); ++k)
        pattern[k] = static_cast<uint8_t>(k * 13 + 5);
    const uint32_t copies[] = {0x0FE0, 0x9000, 0xFFFD00};  // the last ends near the top
    for (uint32_t at : copies)
        std::copy(pattern.begin(), pattern.end(), board->video_ram.begin() + at);
    // The two counters get different values so the checks can tell them apart: page marks take
    // vram_generation, page_generations takes generation. Page 2 keeps the 1 that a wiped board
    // starts with.
    board->vram_generation = 9;
    board->generation = 4;
    orvex2::replace_vram_blocks(*board, pattern, replacement);
    for (uint32_t at : copies) {
        EXPECT_TRUE(std::all_of(board->video_ram.begin() + at, board->video_ram.begin() + at + 704,
                                [](uint8_t b) { return b == 0xEE; }));
        EXPECT_EQ(board->video_ram[at + 704], 0);
    }
    // The first copy crosses from page 0 into page 1.
    EXPECT_EQ(board->vram_page_marks[0], 9u);
    EXPECT_EQ(board->vram_page_marks[1], 9u);
    EXPECT_EQ(board->vram_page_marks[2], 1u);
    EXPECT_EQ(board->page_generations.video[9], 4u);

    // Too short to hold the quick test, or a shorter replacement: nothing.
    std::vector<uint8_t> small(600, 0xEE);
    // The 0xEE bytes at 0x9000 would match this 600-byte pattern, so only its length prevents a
    // replacement.
    orvex2::replace_vram_blocks(*board, small, pattern);
    EXPECT_EQ(board->video_ram[0x9000], 0xEE);
    std::copy(pattern.begin(), pattern.end(), board->video_ram.begin() + 0x9000);
    // A replacement shorter than the pattern is refused outright; not even its 600 bytes are
    // written.
    orvex2::replace_vram_blocks(*board, pattern, small);
    EXPECT_EQ(board->video_ram[0x9000], pattern[0]);
}

} // namespace
