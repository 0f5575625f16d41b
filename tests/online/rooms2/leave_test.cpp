// Leaving a room: the lobby told at once or once the entry's answer comes,
// the activity stopped at the right moment, room2.txt removed.
#include "tests/online/rooms2/host.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Equal to the mkey that make_slot() gives, so the same constant serves for a member's leave and
// for the keys in late replies.
const std::string kKey(32, 'b');

// Leaves made at once are recorded in host.farewells, those sent after the entry's answer in
// `late`. The late threads write to members of this fixture, so a test that starts one must call
// settle() before it ends.
struct Room2Leave : ::testing::Test {
    online::Room2Slot slot = room2test::make_slot();
    room2test::Host host;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> late;
    Room2Leave() { host.slot = &slot; }

    bool leave(std::shared_ptr<Online::Fetch> entry, const std::string& file = "")
    {
        return online::room2_leave(slot, host, std::move(entry), "lobby/v2/room/leave", file, stop,
            [this](const std::string& url, const std::string& body) {
                // Runs on the late leave's thread, while the test reads the same list.
                std::lock_guard<std::mutex> hold(lock);
                late.push_back({url, body});
            });
    }
    // Waits (bounded) for the late leave threads to finish.
    void settle()
    {
        // 500 rounds of 10 ms: about 5 seconds at most.
        for (int i = 0; i < 500 && farewells_in_flight.load() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(farewells_in_flight.load(), 0);
    }
};

// With phase 3 and a session set, the activity is stopped while the record still exists; the
// watching test below expects the opposite order.
TEST_F(Room2Leave, AMemberLeavesAtOnceAndStopsItsMatchFirst)
{
    zktest::TempDir dir;
    std::string file = dir.file("room2.txt");
    online::room2_save_membership(*slot.room, file, 1000);
    slot.room->session_set = true;
    host.client_phase = 3;
    EXPECT_TRUE(leave(nullptr, file));
    ASSERT_EQ(host.farewells.size(), 1u);
    EXPECT_EQ(host.farewells[0].first, "/v2/room/leave");
    EXPECT_EQ(host.farewells[0].second, "{\"code\":\"KXQ4M7\",\"mid\":\"a1\",\"mkey\":\"" + kKey + "\"}");
    EXPECT_EQ(host.count("Rooms 2: left room KXQ-4M7"), 1);
    EXPECT_EQ(host.stops, std::vector<bool>{true});  // while the record was still there
    EXPECT_FALSE(slot.room);
    // Read with the same time it was saved with, 1000, so the failure can't come from the
    // membership's age.
    online::Membership m;
    EXPECT_FALSE(online::room2_read_membership(file, "KXQ4M7", 1000, m));
    EXPECT_FALSE(leave(nullptr, file));  // twice: nothing
    EXPECT_TRUE(host.notices.empty());
}

// An empty mid means no membership, and with no entry under way either there is nobody to report
// as leaving. The record still goes, and in phase 4 it goes before the stop.
TEST_F(Room2Leave, WatchingStopsAfterTheRoomIsFreedAndGatheringSendsNothing)
{
    slot.room->mid.clear();
    host.client_phase = 4;
    EXPECT_TRUE(leave(nullptr));
    EXPECT_EQ(host.stops, std::vector<bool>{false});
    EXPECT_TRUE(host.farewells.empty());
    EXPECT_TRUE(host.logs.empty());
}

// The leave can't be sent until the answer brings a membership, so a thread waits for it. Only a
// 200 with a valid code and a full-length key leads to a leave; the other rows spoil one of these
// each.
TEST_F(Room2Leave, BeforeTheEntryAnswerTheLeaveFollowsIt)
{
    struct Case {
        int status;
        std::string body;
        bool sent;
    } cases[] = {
        {200, R"({"code":"KXQ4M9","mid":"7f","mkey":")" + kKey + R"("})", true},
        {200, R"({"code":"KXQ4M9","mid":"7f","mkey":"short"})", false},
        {200, R"({"code":"kxq4m9","mid":"7f","mkey":")" + kKey + R"("})", false},
        {404, R"({"code":"KXQ4M9","mid":"7f","mkey":")" + kKey + R"("})", false},
    };
    for (const Case& c : cases) {
        slot = room2test::make_slot();
        slot.room->mid.clear();
        slot.room->entry_step = 1;
        late.clear();
        auto entry = std::make_shared<Online::Fetch>();
        EXPECT_TRUE(leave(entry));
        EXPECT_EQ(host.count("left before the lobby's answer to entering"), 1);
        // The host lives through all rows, so without this the count of 1 above would fail from
        // the second row on.
        host.logs.clear();
        // Gives the thread time to be waiting before the answer comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        entry->reply = {c.status, c.body, ""};
        // Set last, so that the reply is complete once the waiting thread sees it as done.
        entry->done = 1;
        settle();
        std::lock_guard<std::mutex> hold(lock);
        if (c.sent) {
            ASSERT_EQ(late.size(), 1u);
            EXPECT_EQ(late[0].first, "lobby/v2/room/leave");
            // The code is the one from the answer, ending in 9, not the slot's own KXQ4M7.
            EXPECT_EQ(late[0].second, "{\"code\":\"KXQ4M9\",\"mid\":\"7f\",\"mkey\":\"" + kKey + "\"}");
        } else {
            EXPECT_TRUE(late.empty()) << c.body;
        }
    }

    // The shutdown's stop ends the wait at once, and nothing is sent.
    slot = room2test::make_slot();
    slot.room->mid.clear();
    slot.room->entry_step = 1;
    late.clear();
    stop = true;
    // This fetch is never marked done, so the stop flag alone can end the wait; if it didn't,
    // settle() would run out of rounds and fail.
    EXPECT_TRUE(leave(std::make_shared<Online::Fetch>()));
    settle();
    EXPECT_TRUE(late.empty());
}

} // namespace
