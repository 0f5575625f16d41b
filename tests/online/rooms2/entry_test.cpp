// The lobby's reply to creating or entering a room: taken, refused with
// its reason, or a fall-back on a room of the first kind.
#include "tests/online/rooms2/host.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using online::EnterReply;

// Shaped like the key a room membership carries: 32 characters. RepliesAreJudged also cuts it to
// 31 with substr(1) and expects that reply to be refused.
const std::string kKey(32, 'a');

// Most outcomes hang on the status, the error word and whether the room is being created, all
// three together. A 404 falls back on "off", "bad" or a body that isn't JSON, but refuses on
// "no_room"; "room_version" with 412 falls back when entering and refuses when creating. A 200 is
// taken with a full membership: a short key, a lower-case code, an empty mid or a body that is an
// array is refused.
TEST(Room2Entry, RepliesAreJudged)
{
    const std::string good = R"({"mid":"7f","mkey":")" + kKey + R"(","code":"KXQ4M7"})";
    struct Case {
        int status;
        bool creating;
        std::string body;
        EnterReply::Road road;
        const char* line;  // English, for refusals
    } cases[] = {
        {404, false, R"({"error":"off"})", EnterReply::FALL_BACK, ""},
        {404, true, R"({"error":"bad"})", EnterReply::FALL_BACK, ""},
        {404, false, "not json", EnterReply::FALL_BACK, ""},
        {404, false, R"({"error":"no_room"})", EnterReply::REFUSE, "lobby error 404"},
        {404, true, R"({"error":"no_room"})", EnterReply::REFUSE, "Couldn't open a room: lobby error 404"},
        {400, true, "", EnterReply::FALL_BACK, ""},
        {400, false, "{}", EnterReply::REFUSE, "lobby error 400"},
        {412, false, R"({"error":"room_version"})", EnterReply::FALL_BACK, ""},
        {412, true, R"({"error":"room_version"})", EnterReply::REFUSE, "Couldn't open a room: lobby error 412"},
        {412, false, R"({"error":"version","update":true})", EnterReply::REFUSE,
            "This room needs the latest version: please re-download it."},
        {409, false, R"({"error":"full"})", EnterReply::REFUSE, "The room is full."},
        {200, false, good, EnterReply::TAKE, ""},
        {200, false, R"({"mid":"7f","mkey":")" + kKey.substr(1) + R"(","code":"KXQ4M7"})", EnterReply::REFUSE,
            "lobby error 200"},
        {200, false, R"({"mid":"7f","mkey":")" + kKey + R"(","code":"kxq4m7"})", EnterReply::REFUSE, "lobby error 200"},
        {200, true, R"({"mid":"","mkey":")" + kKey + R"(","code":"KXQ4M7"})", EnterReply::REFUSE,
            "Couldn't open a room: lobby error 200"},
        {200, false, "[]", EnterReply::REFUSE, "lobby error 200"},
        {0, false, "", EnterReply::REFUSE, "lobby error 0"},
    };
    for (const Case& c : cases) {
        zknet::json::Value doc;
        // The line passed in is the wording for refusals that have none of their own, so a 409
        // "full" gives "The room is full." while a bare 400 gives "lobby error 400". When
        // creating, the expected text has "Couldn't open a room: " in front of it.
        EnterReply r = online::room2_judge_enter({c.status, c.body, ""}, c.creating, false, "v1",
            tr::line("lobby error " + std::to_string(c.status)), doc);
        EXPECT_EQ(r.road, c.road) << c.status << " " << c.body;
        // Rows that fall back or are taken leave their text empty in the table, so the line is
        // compared for refusals alone.
        if (c.road == EnterReply::REFUSE) {
            EXPECT_EQ(tr::render_english(r.line), c.line) << c.status << " " << c.body;
        }
    }
}

// The host's version comes from the reply and ends up in a sentence shown to the player. The space
// and the slash are dropped from "zk 4/1.2", which leaves "zk41.2", and 50 characters are cut to
// 40.
TEST(Room2Entry, OpponentsVersionShownCleanWhenRejoining)
{
    struct Case {
        std::string host_version;
        std::string shown;
    } cases[] = {
        {"zk 4/1.2", "zk41.2"},
        {std::string(50, 'x'), std::string(40, 'x')},
    };
    for (const Case& c : cases) {
        zknet::json::Value doc;
        // The same 412 "version" error as in the table above, but with the rejoining flag true:
        // the line then names both versions, the opponent's and "v9", instead of asking for a new
        // download.
        EnterReply r = online::room2_judge_enter(
            {412, R"({"error":"version","update":true,"host_version":")" + c.host_version + R"("})", ""}, false, true, "v9",
            tr::line("x"), doc);
        EXPECT_EQ(tr::render_english(r.line),
            "Your opponent has " + c.shown + ", you have v9: you both need the same version (the newest, from the site).");
    }
}

TEST(Room2Entry, ATakenReplyKeepsTheMembershipAndReadsTheFirstState)
{
    zktest::TempDir dir;
    online::Room2Slot slot = room2test::make_slot();
    room2test::Host host;
    host.slot = &slot;
    // Chooses the "created room" wording of the log line checked below.
    slot.room->creating = true;
    // The code ends in 9 while make_slot() gives one ending in 7, and mid and mkey differ too, so
    // the checks below can pass only if the reply's values replaced the slot's.
    std::string body = R"({"mid":"7f","mkey":")" + kKey + R"(","code":"KXQ4M9","owner_key":")" + std::string(32, 'd') +
                       R"(","state":{"table":{"n":1}}})";
    // 42 is the time of the reply; it comes back as state_time because the reply already carries a
    // first state, which is also why apply() is expected once.
    online::room2_enter_reply(slot, host, {200, body, ""}, 42, "v1", dir.file("room2.txt"));
    ASSERT_TRUE(slot.room);
    EXPECT_EQ(slot.room->entry_step, 2);
    EXPECT_EQ(slot.room->code, "KXQ4M9");
    EXPECT_EQ(slot.room->owner_key, std::string(32, 'd'));
    EXPECT_EQ(slot.room->state_time, 42);
    EXPECT_EQ(host.applied, 1);
    EXPECT_EQ(host.count("Rooms 2: created room KXQ-4M9 (member 7f), its matches not watchable"), 1);
    // rfind with position 0 matches at the start of the text or not at all, so this checks the
    // prefix: code, mid, mkey and owner key, parted by spaces. What follows on the line is left
    // open.
    EXPECT_EQ(zktest::read_text(dir.file("room2.txt")).rfind("KXQ4M9 7f " + kKey + " " + std::string(32, 'd') + " ", 0), 0u);
}

// host.slot stays null here, so the host's end_room() could not empty the slot: the record has to
// be dropped by room2_enter_reply itself.
TEST(Room2Entry, RefusalsAndFallBacksDropTheRecord)
{
    online::Room2Slot slot = room2test::make_slot();
    room2test::Host host;
    // Shows up as the "w" in the recorded fall-back; without it the string would hold "-".
    slot.room->from_watch = true;
    online::room2_enter_reply(slot, host, {412, R"({"error":"room_version"})", ""}, 0, "v1", "");
    EXPECT_FALSE(slot.room);
    EXPECT_EQ(host.fell_back, std::vector<std::string>{"enter/KXQ4M7/w/room_version"});
    EXPECT_EQ(host.count("Rooms 2: KXQ-4M7 is a room as before: joining it that way"), 1);

    // The first reply emptied the slot, so the second needs a new record. The host is kept, and
    // its refused list is still empty because a fall-back adds nothing to it.
    slot = room2test::make_slot();
    online::room2_enter_reply(slot, host, {409, R"({"error":"full"})", ""}, 0, "v1", "");
    EXPECT_FALSE(slot.room);
    ASSERT_EQ(host.refused.size(), 1u);
    EXPECT_EQ(tr::render_english(host.refused[0]), "The room is full.");
    EXPECT_EQ(host.count("Rooms 2: The room is full."), 1);
}

} // namespace
