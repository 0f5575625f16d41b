// Three zk4play on the demo set in one Rooms 2 room of the tests' lobby:
// one creates it, two enter it by its code, the first two seated play, the
// lobby's decision moves the line (the winner stays, the loser goes to the
// line's back and the next one sits down), one leaves at a set turn and the
// room goes on. And a room created through the menus, its page and its
// creator's settings page.
#include "tests/app/run_program.h"
#include "tests/support/files.h"
#include "tests/support/lobby/lobby.h"
#include "tests/support/lobby/stun_responder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <regex>
#include <thread>

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

struct Player {
    Player(zktest::TempDir& dir, const std::string& name, const std::string& lobby, const std::string& more = "")
        : name(name)
    {
        data = dir.file(name);
        std::filesystem::create_directories(data);
        zktest::write_text(data + "/settings.ini", "online_lobby = " + lobby + "\n" + more);
    }

    std::future<apptest::Run> start(Env env, const std::string& fields)
    {
        env["ZK4_DATA"] = data;
        env["ZK4PLAY_NAME"] = name;
        env.try_emplace("ZK4PLAY_ROOM2_FIGHT", "1");
        env.try_emplace("ZK4PLAY_KEYS", "F12@900");
        return apptest::start_side(std::move(env), data, fields, "640x480x24", 800);
    }

    std::string log() const { return zktest::read_text(data + "/log.txt"); }

    // Waits (bounded) for a text in the log.
    bool wait_for(const std::string& text) const
    {
        for (int i = 0; i < 900; ++i) {
            if (log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // A picture of the window at each turn, kept in the build folder to be looked at.
    static std::string shots(const std::vector<std::pair<int, std::string>>& list)
    {
        const std::string dir = ZK_BINARY_DIR "/tests/app/rooms2_pages/";
        std::filesystem::create_directories(dir);
        std::string out;
        for (const auto& [turn, file] : list)
            out += (out.empty() ? "" : ",") + std::to_string(turn) + ":" + dir + file + ".bmp";
        return out;
    }

    std::string name;
    std::string data;
};

// The texts appear in the log in this order.
void expect_in_order(const std::string& log, const std::vector<std::string>& texts)
{
    size_t at = 0;
    for (const std::string& t : texts) {
        size_t found = log.find(t, at);
        ASSERT_NE(found, std::string::npos) << "\"" << t << "\" after offset " << at << " in\n" << log;
        at = found + t.size();
    }
}

TEST(Rooms2Play, TheWinnerStaysTheLoserLinesUpAndTheRoomGoesOnWhenOneLeaves)
{
    zktest::Lobby lobby;
    zktest::StunResponder stun;
    // The demo game keeps no score: the lobby decides each match for side a
    // a while after both players said it started; the first one only once
    // the third, waiting in the line, has watched it catch up to the table.
    zktest::TempDir dir;
    Player owner(dir, "ANNA", lobby.url()), second(dir, "BERT", lobby.url()), third(dir, "CLARA", lobby.url());

    // Each leaves at a set turn (turns go on at the screen's pace while a
    // match waits for its frames) and then plays alone to its last field.
    auto owner_run = owner.start({{"ZK4PLAY_ROOM2_CREATE", "1"}, {"ZK4_STUN", stun.address()},
                                     {"ZK4PLAY_ROOM2_LEAVE_AT", "2100"},
                                     {"ZK4PLAY_NET_HASHES", owner.data + "/hashes.txt"}},
        "2300");
    ASSERT_TRUE(owner.wait_for("online: Rooms 2: created room ")) << owner.log();
    std::smatch m;
    const std::string first_log = owner.log();
    ASSERT_TRUE(std::regex_search(first_log, m, std::regex("created room ([A-Z0-9]{3})-([A-Z0-9]{3})"))) << first_log;
    const std::string code = m[1].str() + m[2].str();
    const std::string shown = m[1].str() + "-" + m[2].str();

    auto second_run = second.start(
        {{"ZK4PLAY_ROOM2_ENTER", code}, {"ZK4_STUN", stun.address()}, {"ZK4PLAY_ROOM2_LEAVE_AT", "1500"}}, "2300");
    // The third enters once the second is in, so it waits in line.
    EXPECT_TRUE(second.wait_for("online: Rooms 2: in room ")) << second.log();
    auto third_run = third.start({{"ZK4PLAY_ROOM2_ENTER", code}, {"ZK4_STUN", stun.address()},
                                     {"ZK4PLAY_ROOM2_LEAVE_AT", "1800"}, {"ZK4PLAY_ROOM2_WATCH", "1"},
                                     {"ZK4PLAY_NET_HASHES", third.data + "/hashes.txt"},
                                     {"ZK4PLAY_KEYS", "F12@300,F12@450,F12@600,F12@750,F12@900"}},
        "2300");
    const bool watched = third.wait_for("online: watching: caught up");
    // A busy machine plays a match's first frames slowly: the match is
    // decided only once the watcher has shown a good stretch of it.
    for (int i = 0; i < 900 && apptest::hashes_of(third.data + "/hashes.txt").size() < 80; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    lobby.rooms2_decide_after(4000, "a");

    const apptest::Run runs[3] = {owner_run.get(), second_run.get(), third_run.get()};
    const std::string logs[3] = {owner.log(), second.log(), third.log()};
    const std::string kept = ZK_BINARY_DIR "/tests/app/rooms2/";
    std::filesystem::create_directories(kept);
    for (int i = 0; i < 3; ++i)
        zktest::write_text(kept + std::array{"ANNA", "BERT", "CLARA"}[i] + ".log", logs[i]);
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(runs[i].timed_out) << runs[i].output << logs[i];
        EXPECT_EQ(runs[i].status, 0) << logs[i];
        EXPECT_NE(logs[i].find("quitting: done\n"), std::string::npos) << logs[i];
    }

    // The creator: alone, then BERT, whom the lobby's decision sends to the
    // line, and CLARA sits down against the winner.
    expect_in_order(logs[0], {"online: Rooms 2: creating a room: getting ready",
                                 "online: Rooms 2: created room " + shown,
                                 "online: Rooms 2: room " + shown + ": EMPTY ANNA vs -",
                                 "online: Rooms 2: at the table with BERT (match 1, side a, the session's host)",
                                 "online: Rooms 2: connected with BERT: started",
                                 "online: Rooms 2: match 1 ended: a, side a", "You won: you stay on",
                                 "online: Rooms 2: at the table with CLARA (match ", "staying on: a new challenger",
                                 "online: Rooms 2: connected with CLARA: started"});
    // The lobby decides every match for side a, where the creator sits: it
    // never loses one, whichever of the two hears of the decision first.
    EXPECT_EQ(logs[0].find("YOU LOST"), std::string::npos) << logs[0];
    // The second: at the table, lost to the line with CLARA next, then
    // leaves; its leave reached the lobby.
    expect_in_order(logs[1], {"online: Rooms 2: entering room " + shown + ": getting ready",
                                 "online: Rooms 2: in room " + shown,
                                 "online: Rooms 2: at the table with ANNA (match 1, side b, its guest)",
                                 "online: Rooms 2: connected with ANNA: started", "YOU LOST: NEXT IS CLARA",
                                 "this player in line, 1 of 1", "online: (test) Leave room",
                                 "online: Rooms 2: left room " + shown});
    EXPECT_FALSE(lobby.received("/v2/room/leave").empty());
    // The third: in line behind the table, then seated against the winner.
    // Once the second or the third has left (which leaves first depends on
    // how fast each one's turns went), the room goes on with the two left.
    // Meanwhile it watched the table's match, from its start and caught up,
    // until its own seat ended the watching.
    EXPECT_TRUE(watched) << logs[2];
    expect_in_order(logs[2], {"online: Rooms 2: in room " + shown, "this player in line, 1 of 1",
                                 "online: (test) Watch", "online: watching ANNA vs BERT",
                                 "online: watching: caught up", "online: stopped watching",
                                 "online: Rooms 2: at the table with ANNA (match ",
                                 "online: Rooms 2: connected with ANNA: started"});
    // Its board compiled the game while it watched, as in play.
    const size_t watching = logs[2].find("online: watching ANNA vs BERT");
    EXPECT_LT(logs[2].find("zk4play: compiled: build", watching), logs[2].find("online: stopped watching", watching))
        << logs[2];
    // Every frame it showed is the players' frame.
    std::map<uint32_t, std::string> players = apptest::hashes_of(owner.data + "/hashes.txt");
    std::map<uint32_t, std::string> seen = apptest::hashes_of(third.data + "/hashes.txt");
    size_t common = 0;
    EXPECT_EQ(apptest::first_difference(seen, players, common), "");
    EXPECT_GE(common, 60u) << seen.size() << " of the players' " << players.size() << " frames";
    const std::regex two_left("ANNA vs (BERT|CLARA), streak [0-9]+ \\(a\\), match [0-9]+; line \\[\\];");
    EXPECT_TRUE(std::regex_search(logs[0], two_left) || std::regex_search(logs[2], two_left)) << logs[0] << logs[2];

    // A picture of each player, kept in the build folder to be looked at.
    for (const Player* p : {&owner, &second, &third}) {
        std::error_code ignored;
        std::filesystem::copy_file(p->data + "/Screenshots/zk4_0001.png", kept + p->name + ".png",
            std::filesystem::copy_options::overwrite_existing, ignored);
    }
    // And one the third took while it watched, when one fell in that time.
    const size_t from = logs[2].find("online: watching: caught up");
    const size_t shot = logs[2].find("screenshot ", from);
    if (from != std::string::npos && shot < logs[2].find("online: stopped watching", from)) {
        const size_t end = logs[2].find('\n', shot);
        std::error_code ignored;
        std::filesystem::copy_file(logs[2].substr(shot + 11, end - shot - 11), kept + "CLARA-watching.png",
            std::filesystem::copy_options::overwrite_existing, ignored);
    }
}

} // namespace

namespace {

// Presses of the keys from `at` on, `gap` turns apart.
void press(std::string& keys, int& at, std::initializer_list<const char*> names, int gap = 10)
{
    for (const char* name : names) {
        keys += std::string(keys.empty() ? "" : ",") + name + "@" + std::to_string(at);
        at += gap;
    }
}

// The creator goes through the pause menu's Online row to the create-room
// page and creates the room, looks at its page, and turns a rule on in the
// room's settings, all while alone in it. A second player enters by the
// code once the creator's log shows its last picture, is seated, and opens
// the room's page from its match's pause menu. The lobby then closes the
// room, and both play alone to their last field.
TEST(Rooms2Pages, CreatedThroughTheMenusSeenOnItsPageAndChangedInItsSettings)
{
    zktest::Lobby lobby;
    zktest::StunResponder stun;
    zktest::TempDir dir;
    Player owner(dir, "ANNA", lobby.url(), "online_name = ANNA\n"), second(dir, "BERT", lobby.url());

    // A picture is taken after the turn's keys.
    int at = 100;
    std::string keys;
    // Pause menu, its Online row, then CREATE ROOM beside QUICK MATCH in the
    // room browser.
    press(keys, at, {"Escape", "Down", "Down", "Down", "Down", "Down", "Down", "Down"}, 8);
    press(keys, at, {"Return", "Right", "Return"}, 14);
    const int create_page = at;
    // CREATE: the room's page follows, with LEAVE ROOM alone until the room is
    // there; its rebuilds keep the cursor on LEAVE ROOM. The room takes a
    // moment of the lobby's: the keys after it wait a good while.
    at += 10;
    press(keys, at, {"Return"}, 240);
    const int room_alone = at;
    // ROOM SETTINGS above LEAVE ROOM; then Ferrith turned on, and back to
    // the room's page, which stays open.
    press(keys, at, {"Up", "Return"}, 14);
    const int settings_page = at - 4;
    press(keys, at, {"Down", "Right"}, 12);
    const int settings_changed = at - 4;
    press(keys, at, {"Escape"});
    auto owner_run = owner.start({{"ZK4PLAY_ROOM2_FIGHT", std::nullopt}, {"ZK4_STUN", stun.address()},
                                     {"ZK4PLAY_SIZE", "640x360"}, {"ZK4PLAY_KEYS", keys},
                                     {"ZK4PLAY_SHOTS", Player::shots({{create_page, "create"},
                                                                        {room_alone, "room-alone"},
                                                                        {settings_page, "settings"},
                                                                        {settings_changed, "settings-changed"}})}},
        "1000");
    const bool alone_done = owner.wait_for("settings-changed.bmp");
    std::smatch m;
    const std::string first_log = owner.log();
    ASSERT_TRUE(std::regex_search(first_log, m, std::regex("created room ([A-Z0-9]{3})-([A-Z0-9]{3})"))) << first_log;
    const std::string code = m[1].str() + m[2].str();
    // The second is seated at once and its match begins a moment later; well
    // into it, its pause menu's Room row opens the room's page.
    auto second_run = second.start({{"ZK4PLAY_ROOM2_FIGHT", std::nullopt}, {"ZK4PLAY_ROOM2_ENTER", code},
                                       {"ZK4_STUN", stun.address()}, {"ZK4PLAY_SIZE", "640x360"},
                                       {"ZK4PLAY_KEYS", "Escape@500,Down@510,Return@520"},
                                       {"ZK4PLAY_SHOTS", Player::shots({{540, "room-both"}})}},
        "900");
    // Once it has its picture, the lobby closes the room, and each plays
    // alone to its last field.
    const bool both_seen = second.wait_for("room-both.bmp");
    lobby.rooms2_close(code);
    const apptest::Run second_done = second_run.get();
    const apptest::Run runs[2] = {owner_run.get(), second_done};
    const std::string logs[2] = {owner.log(), second.log()};
    zktest::write_text(ZK_BINARY_DIR "/tests/app/rooms2_pages/creator.log", logs[0]);
    zktest::write_text(ZK_BINARY_DIR "/tests/app/rooms2_pages/second.log", logs[1]);
    EXPECT_TRUE(alone_done) << logs[0];
    EXPECT_TRUE(both_seen) << logs[1];
    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(runs[i].timed_out) << runs[i].output << logs[i];
        EXPECT_EQ(runs[i].status, 0) << logs[i];
    }
    // The name and the rules the create page stored, then the rule changed
    // on the settings page, all before the second came.
    expect_in_order(logs[0], {"online: Rooms 2: creating a room: getting ready", "online: Rooms 2: created room ",
                                 "online: Rooms 2: the room's rules: ", "Ferrith yes",
                                 "online: Rooms 2: at the table with BERT"});
    EXPECT_EQ(logs[0].find("online: Rooms 2: left room"), std::string::npos) << logs[0];
    expect_in_order(logs[1], {"online: Rooms 2: in room ", "online: Rooms 2: at the table with ANNA"});
    EXPECT_NE(zktest::read_text(owner.data + "/settings.ini").find("online_room_name = ANNA'S ROOM"),
              std::string::npos);
    bool sent = false;
    for (const zktest::Lobby::Received& r : lobby.received("/v2/room/settings"))
        sent = sent || r.body.find("\"ferrith\":true") != std::string::npos;
    EXPECT_TRUE(sent);
}

} // namespace
