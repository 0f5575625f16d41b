// The challenge texts on a small synthetic layout: finding the pointers,
// packing the replacements, redirecting, restoring, and every check that
// stops an apply before its first write.
#include "game/challenge_text.h"

#include "tests/game/game_fixture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace gametest;

// The log lines are what tells why an apply stopped; they are on for this
// binary from before the first call.
[[maybe_unused]] const bool kLogOn = (setenv("ZK4_CHLG_DBG", "1", 1), true);

constexpr uint32_t kArea = 0x10000, kAreaEnd = 0x10100;

// Game texts, one after another from the start of the area.
const std::pair<uint32_t, const char*> kGameTexts[] = {
    {0x10000, "AAAAAAAAAA"}, {0x1000B, "BBBB"}, {0x10010, "CCCCCCCCCCCCCCCCCCCC"},
    {0x10025, "DDDDDD"},     {0x1002C, "EE"},   {0x1002F, "FF"},
};

const orvex2::ChallengeEntry kTable[] = {
    {0x10000, "Success!"},
    {0x1000B, "Win"},
    {0x10010, "Fail longer text"},
    {0x10025, "Success!"},  // the same text twice: written once
    {0x1002C, "ss!"},       // a tail of another: served from it
    {0x1002F, "Ok"},
};

// The pointer words: range 1 from 0x20000, range 2 from 0x20100.
const std::pair<uint32_t, uint32_t> kPointers[] = {
    {0x20000, 0x10000}, {0x20004, 0x10000}, {0x20008, 0x1000B}, {0x2000C, 0x10010},
    {0x20010, 0x10025}, {0x20014, 0x1002C}, {0x20018, 0x1002F}, {0x20100, 0x10025},
};

struct ChallengeGame {
    BoardPtr board = make_board();
    orvex2::ChallengeLayout layout{kArea, kAreaEnd, {{0x20000, 0x20040}, {0x20100, 0x20110}, {0x20200, 0x20210}},
                                   0, 8, kTable};
    orvex2::ChallengeState state;
    std::vector<uint8_t> game;  // the game's bytes up to the end of the ranges

    ChallengeGame()
    {
        for (const auto& [at, text] : kGameTexts)
            put_bytes(*board, at, text, std::strlen(text) + 1);
        for (uint32_t k = 0x32; k < 0x100; ++k)
            put8(*board, kArea + k, 0x55);  // more of the game's own texts, never pointed at
        put8(*board, kAreaEnd - 1, 0);
        for (const auto& [at, target] : kPointers)
            put32(*board, at, ptr(target));
        put32(*board, 0x20204, 0x0C123456);  // a game pointer elsewhere
        layout.fingerprint = orvex2::fnv1a32(&board->system_ram[kArea], kAreaEnd - kArea);
        game = snapshot(*board, 0, 0x20210);
    }
    std::string text_at(uint32_t pointer_word) const
    {
        uint32_t t = get32(*board, pointer_word) & 0xFFFFFF;
        return reinterpret_cast<const char*>(&board->system_ram[t]);
    }
    uint32_t target(uint32_t pointer_word) const { return get32(*board, pointer_word) & 0xFFFFFF; }
    std::string run(bool on)
    {
        testing::internal::CaptureStderr();
        orvex2::challenge_text(*board, layout, state, on);
        return testing::internal::GetCapturedStderr();
    }
};

class Challenge : public testing::Test, public ChallengeGame {};

TEST_F(Challenge, PacksLongestFirstIntoTheTightestSpan)
{
    RecordingRecompiler rec;
    board->cpu.rec = &rec;
    std::string log = run(true);
    ASSERT_TRUE(state.on) << log;
    EXPECT_NE(log.find("chlg: width 10010 16/20 Fail longer text\n"), std::string::npos) << log;
    EXPECT_NE(log.find("chlg: width 1002c 3/2 WIDER ss!\n"), std::string::npos) << log;
    EXPECT_NE(log.find("chlg: on, 8 pointers\n"), std::string::npos) << log;

    EXPECT_EQ(target(0x2000C), 0x10010u);  // the only span that holds it
    EXPECT_EQ(target(0x20000), 0x10000u);
    EXPECT_EQ(target(0x20008), 0x10021u);  // the rest of the long span, not the first span of 5
    EXPECT_EQ(target(0x20018), 0x1002Cu);  // two spans of 3: the lower
    EXPECT_EQ(target(0x20010), 0x10000u);  // one copy of "Success!"
    EXPECT_EQ(target(0x20100), 0x10000u);
    EXPECT_EQ(target(0x20014), 0x10005u);  // its tail
    EXPECT_EQ(text_at(0x20014), "ss!");
    EXPECT_EQ(text_at(0x20008), "Win");
    EXPECT_EQ(text_at(0x20018), "Ok");
    EXPECT_EQ(get8(*board, 0x1002F), 0);   // freed bytes are zero
    EXPECT_EQ(get8(*board, 0x10032), 0x55);  // bytes outside the spans stay
    EXPECT_EQ(get32(*board, 0x20204), 0x0C123456u);
    EXPECT_FALSE(rec.told.empty());

    // On and intact: nothing more is written.
    auto on = snapshot(*board, 0, 0x20210);
    size_t told = rec.told.size();
    run(true);
    EXPECT_EQ(rec.told.size(), told);

    // Off puts every byte back; on again repeats the same layout.
    run(false);
    EXPECT_FALSE(state.on);
    EXPECT_EQ(snapshot(*board, 0, 0x20210), game);
    run(true);
    EXPECT_EQ(snapshot(*board, 0, 0x20210), on);
}

TEST_F(Challenge, WrongGameStateWritesNothing)
{
    struct Case {
        const char* name;
        void (*change)(ChallengeGame&);
        const char* line;
    } cases[] = {
        {"fingerprint", [](ChallengeGame& c) { c.layout.fingerprint ^= 1; }, "chlg: fp "},
        {"one pointer short", [](ChallengeGame& c) { c.layout.pointer_count = 9; }, nullptr},
        {"one pointer over", [](ChallengeGame& c) { c.layout.pointer_count = 7; }, nullptr},
        {"stray", [](ChallengeGame& c) { put32(*c.board, 0x20208, ptr(0x10012)); }, "chlg: stray 20208 -> 10012\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChallengeGame t;
        c.change(t);
        auto before = snapshot(*t.board, 0, 0x20210);
        std::string log = t.run(true);
        EXPECT_FALSE(t.state.on);
        EXPECT_EQ(snapshot(*t.board, 0, 0x20210), before);
        if (c.line) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("chlg: on"), std::string::npos);
    }
}

TEST(ChallengeRoom, TextWithoutRoomWritesNothing)
{
    auto board = make_board();
    put_bytes(*board, kArea, "AAAA\0BBBB", 10);
    put32(*board, 0x20000, ptr(kArea));
    put32(*board, 0x20004, ptr(kArea + 5));
    const orvex2::ChallengeEntry table[] = {{kArea, "Long text"}, {kArea + 5, "x"}};
    orvex2::ChallengeLayout layout{kArea, kArea + 16, {{0x20000, 0x20008}, {0, 0}, {0, 0}}, 0, 2, table};
    layout.fingerprint = orvex2::fnv1a32(&board->system_ram[kArea], 16);
    orvex2::ChallengeState state;
    auto before = snapshot(*board, 0, 0x20010);
    testing::internal::CaptureStderr();
    orvex2::challenge_text(*board, layout, state, true);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("chlg: no room Long text\n"), std::string::npos) << log;
    EXPECT_EQ(snapshot(*board, 0, 0x20010), before);
}

TEST_F(Challenge, GameResetIsForgottenAndAppliedAfresh)
{
    run(true);
    ASSERT_TRUE(state.on);
    auto on = snapshot(*board, 0, 0x20210);

    // The game starts over: its own texts and pointers are back.
    put_bytes(*board, 0, game.data(), game.size());
    std::string log = run(true);
    EXPECT_NE(log.find("chlg: reset seen\n"), std::string::npos);
    EXPECT_TRUE(state.on);
    EXPECT_EQ(snapshot(*board, 0, 0x20210), on);

    // Reset while turned off: nothing is written back over the game's bytes.
    put_bytes(*board, 0, game.data(), game.size());
    put8(*board, 0x10001, 'Z');
    run(false);
    EXPECT_FALSE(state.on);
    EXPECT_EQ(get8(*board, 0x10001), 'Z');
    EXPECT_EQ(get32(*board, 0x20008), ptr(0x1000B));
}

TEST(ChallengeLayout, TheGamesLayoutLeavesAnotherGameAlone)
{
    auto board = make_board();
    put32(*board, 0x19BA00, ptr(0x238048));
    auto before = snapshot(*board, 0x19B000, 0x110000);
    testing::internal::CaptureStderr();
    orvex2::challenge_text(*board, true);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(snapshot(*board, 0x19B000, 0x110000), before);
    const orvex2::ChallengeLayout& l = orvex2::challenge_layout();
    EXPECT_EQ(l.text_end - l.text_begin, 6264u);
    EXPECT_EQ(l.table.front().text, "Success!");
}

} // namespace
