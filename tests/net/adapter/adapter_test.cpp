// The adapter's saved state with its tail, the states it refuses, the desync
// hash's start, and a frame as the session runs it.
#include "board/board.h"
#include "net/adapter/adapter.h"
#include "tests/net/adapter/adapter_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Brings a board and an adapter to the state the tests below start from: a game named and begin
// accepted. The board is declared before the adapter, which is built on it, so construction runs
// in that order and destruction in reverse.
struct Begun {
    adaptertest::BoardPtr board = adaptertest::bare_board();
    zk4net::Adapter adapter{*board};

    Begun()
    {
        adaptertest::set_game(*board, 0, false);
        // With this no-op in place a field asked for during begin emulates nothing. It is cleared
        // afterwards because an empty run_field makes advance run the field itself, which the last
        // test relies on.
        adapter.run_field = [](bool) {};
        EXPECT_TRUE(adapter.begin(zk4net::settings_blob(*board, 0, 0, 1, -1, 0, 0, 2)));
        adapter.run_field = nullptr;
    }
};

TEST(AdapterState, SaveAndLoadCarryTheTail)
{
    Begun b;
    zk4net::Adapter& a = b.adapter;
    a.cards_live = 1;
    a.side_cards[1].stats[3].wins = 17;
    a.side_cards[0].pending = 1;
    a.match_mode = 9;
    a.match_started = 1;
    a.match_fighters[0] = 4;
    a.frame = 1234;
    // Given out of order on purpose: the map sorts its keys, so 0x1000 comes before 0x2000 in the
    // saved bytes whatever the order of insertion.
    b.board->recolour_cache = {{0x2000, 5}, {0x1000, 6}};
    b.board->system_ram[0x500] = 0x11;

    Bytes with_cards;
    a.save(with_cards);
    a.cards_live = 0;
    Bytes without;
    a.save(without);
    EXPECT_EQ(with_cards.size(), without.size() + 2912);
    // The tail: the map in key order, its count, the frame.
    size_t n = without.size();
    // With two entries the tail is 24 bytes: two pairs of a 4-byte key and a 4-byte value, then
    // the count at n - 8 and the frame at n - 4. The keys therefore sit at n - 24 and n - 16.
    EXPECT_EQ(adaptertest::get32(without, n - 4), 1234u);
    EXPECT_EQ(adaptertest::get32(without, n - 8), 2u);
    EXPECT_EQ(adaptertest::get32(without, n - 24), 0x1000u);
    EXPECT_EQ(adaptertest::get32(without, n - 16), 0x2000u);

    // Each saved field gets another value before the load, so a match afterwards can only come
    // from the state. cards_live has to be 1 again, since a state is loaded only when its card
    // part agrees with that switch.
    a.cards_live = 1;
    a.side_cards[1].stats[3].wins = 0;
    a.side_cards[0].pending = 0;
    a.match_mode = 0;
    a.match_started = 0;
    a.match_fighters[0] = 255;
    a.frame = 1;
    b.board->recolour_cache = {{0x3000, 1}};
    b.board->system_ram[0x500] = 0x22;
    ASSERT_TRUE(a.load(with_cards));
    EXPECT_EQ(a.side_cards[1].stats[3].wins, 17);
    EXPECT_EQ(a.side_cards[0].pending, 1);
    EXPECT_EQ(a.match_mode, 9);
    EXPECT_EQ(a.match_started, 1);
    EXPECT_EQ(a.match_fighters[0], 4);
    EXPECT_EQ(a.frame, 1234u);
    EXPECT_EQ(b.board->recolour_cache, (std::map<uint32_t, uint32_t>{{0x1000, 6}, {0x2000, 5}}));
    EXPECT_EQ(b.board->system_ram[0x500], 0x11);

    // Saving again over the loaded state gives the same bytes.
    Bytes again = with_cards;
    a.save(again);
    // The comparison leaves out the first 24 bytes, the same stretch hash_from skips.
    EXPECT_TRUE(std::equal(again.begin() + 24, again.end(), with_cards.begin() + 24));
}

TEST(AdapterState, RefusesWhatIsNoState)
{
    Begun b;
    zk4net::Adapter& a = b.adapter;
    Bytes good;
    a.save(good);
    // Values that differ from the saved ones, so that a load which wrote part of a state before
    // refusing it would show up in the loop.
    a.frame = 5;
    b.board->recolour_cache = {{0x40, 1}};

    // Shorter than the 8 bytes of count and frame that end a state.
    Bytes seven(7, 0);
    // Ten entries need 10 * 8 + 8 = 88 bytes, one more than there are, so this sits right at the
    // edge of the length check.
    Bytes counted_ten(87, 0);
    counted_ten[87 - 8] = 10;
    Bytes huge_count = good;
    // The top byte of the little-endian count. At 8 bytes an entry the total no longer fits in 32
    // bits, so the length check must not wrap.
    huge_count.at(huge_count.size() - 5) = 0xFF;  // 0xFF000000 entries
    Bytes bad_board = good;
    // The tail is still well formed here and only the board part is bad, so the frame and the map
    // may not be taken over before the board part is accepted.
    bad_board.at(0) = 'X';
    Bytes one_more_entry = good;  // the count says 1: a board part 8 bytes short
    one_more_entry.at(one_more_entry.size() - 8) = 1;
    for (const Bytes* s : {&seven, &counted_ten, &huge_count, &bad_board, &one_more_entry}) {
        EXPECT_FALSE(a.load(*s)) << s->size();
        EXPECT_EQ(a.frame, 5u) << "a refused state changes nothing";
        EXPECT_EQ(b.board->recolour_cache.size(), 1u);
    }
    a.cards_live = 1;
    EXPECT_FALSE(a.load(good)) << "the card part is missing";
    a.cards_live = 0;
    EXPECT_TRUE(a.load(good));
}

TEST(AdapterState, ASnapshotIsASavedStateOfTheFrameItNames)
{
    Begun b;
    zk4net::Adapter& a = b.adapter;
    a.frame = 640;
    b.board->system_ram[0x700] = 0x5A;
    Bytes snap;
    a.save(snap);
    EXPECT_NE(a.snap_version(), 0);

    a.frame = 3;
    b.board->system_ram[0x700] = 0;
    b.board->recolour_cache = {{0x40, 1}};
    // Another frame than the state's, or extra bytes this format has none
    // of: refused, and nothing changes.
    EXPECT_FALSE(a.load_snap(snap, {}, 641));
    EXPECT_FALSE(a.load_snap(snap, Bytes(1, 0), 640));
    EXPECT_FALSE(a.load_snap(Bytes(3, 0), {}, 0));
    EXPECT_EQ(a.frame, 3u);
    EXPECT_EQ(b.board->system_ram[0x700], 0);

    int rebuilds = 0;
    a.rebuild_code = [&] { ++rebuilds; };
    // The same bytes as in the first refusal, now with the frame they were saved at.
    ASSERT_TRUE(a.load_snap(snap, {}, 640));
    // A fresh recompiler would wait for the game's entry, which a match's
    // state never passes again: the watcher would run interpreted.
    EXPECT_EQ(rebuilds, 0) << "the compiled code is kept";
    EXPECT_EQ(a.frame, 640u);
    EXPECT_EQ(b.board->system_ram[0x700], 0x5A);
    EXPECT_TRUE(b.board->recolour_cache.empty());
    // What a watcher saves right after loading is what the host sent.
    Bytes again;
    a.save(again);
    // The sizes come first because std::equal takes its length from the first range alone and
    // would read past the end of a shorter second one.
    ASSERT_EQ(again.size(), snap.size());
    EXPECT_TRUE(std::equal(again.begin() + 24, again.end(), snap.begin() + 24));
}

TEST(AdapterState, HashSkipsOneMoreByteFromTheTestFrame)
{
    Begun b;
    zk4net::Adapter& a = b.adapter;
    EXPECT_EQ(a.hash_from(), 24u);
    a.desync_test_frame = 100;
    // 99 and 100 lie on either side of the switch; 5000 shows that the later start stays in force.
    for (uint32_t f : {0u, 99u, 100u, 5000u}) {
        a.frame = f;
        EXPECT_EQ(a.hash_from(), f >= 100 ? 25u : 24u) << f;
    }
    Bytes extra(3, 1);
    // The three bytes are cleared, not added to: this format has no extra part, and load_snap
    // refuses one that isn't empty.
    a.snap_extra(extra);
    EXPECT_TRUE(extra.empty());
    EXPECT_EQ(a.state_sizes().min, 0u);
}

TEST(AdapterFrames, AFrameTakesBothInputsAndCountsItself)
{
    Begun b;
    zk4net::Adapter& a = b.adapter;
    std::vector<int> fields;
    std::vector<uint32_t> counted;
    a.run_field = [&](bool replay) {
        fields.push_back(replay);
        // Checked inside the callback because the inputs must be on the board before the field
        // runs. Both values fit a shift by seven: 0x001 gives 0x0080, and 0x3FF gives 0x1FF80, of
        // which 16 bits keep 0xFF80.
        EXPECT_EQ(b.board->lurrow.input[0], 0xFF80u);
        EXPECT_EQ(b.board->lurrow.input[1], 0x0080u);
    };
    a.on_frame = [&](uint32_t n) { counted.push_back(n); };
    const unsigned short inputs[2] = {0x3FF, 0x001};
    a.advance(inputs, false);
    a.advance(inputs, true);
    EXPECT_EQ(fields, (std::vector<int>{0, 1}));
    // on_frame gets the number after counting, so the first frame is 1, and a replayed frame
    // counts like any other.
    EXPECT_EQ(counted, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(a.frame, 2u);
}

TEST(AdapterFrames, WithoutTheShellItRunsTheFieldWithItsHooks)
{
    Begun b;
    zk4net::Adapter& a = b.adapter;
    const unsigned short inputs[2] = {0, 0};
    a.advance(inputs, false);
    // Only the second field is measured, from the end of one advance to the end of the next.
    // Neither run_field nor on_frame is set here.
    uint64_t before = b.board->scheduler.time();
    a.advance(inputs, false);
    uint64_t field = b.board->scheduler.time() - before;
    EXPECT_GT(field, 3000000u);
    EXPECT_LT(field, 3700000u) << "one field of some 3.3 million cycles";
    ASSERT_TRUE(b.board->field_hook);
    EXPECT_EQ(a.frame, 2u);
}

} // namespace
