/*
 * Turns the calls the room code makes on its host into lists and short strings that tests can
 * compare, and supplies the room record and parsed JSON they start from. Ending a room also
 * empties the slot, if one was attached.
 */
#include "tests/online/rooms2/host.h"

#include <gtest/gtest.h>

namespace room2test {

void Host::end_room(const std::string& why)
{
    // Copied before the reset, since the text may belong to the record being freed.
    ended.push_back(why);
    if (slot)
        slot->room.reset();
}

void Host::owner_post(const std::string& kind, const std::string& body, int32_t attempt)
{
    reposts.push_back(kind + "/" + std::to_string(attempt) + "/" + body);
}

tr::line Host::lobby_error(const zknet::http::Reply& reply)
{
    return tr::line("lobby error " + std::to_string(reply.status));
}

void Host::entry_fall_back(bool creating, const std::string& code, bool from_watch, const std::string& error)
{
    fell_back.push_back(std::string(creating ? "create" : "enter") + "/" + code + "/" + (from_watch ? "w" : "-") + "/" + error);
}

int Host::count(const std::string& part) const
{
    int n = 0;
    for (const std::string& l : logs)
        n += l.find(part) != std::string::npos;
    // Adds one per matching line, however often the part occurs in it.
    return n;
}

online::Room2Slot make_slot()
{
    online::Room2Slot slot;
    slot.room = std::make_unique<online::Room2>();
    slot.room->code = "KXQ4M7";
    slot.room->mid = "a1";
    slot.room->mkey = std::string(32, 'b');
    return slot;
}

zknet::json::Value doc(const std::string& text)
{
    zknet::json::Value v;
    // EXPECT rather than ASSERT, which can't be used in a function that returns a value.
    EXPECT_TRUE(zknet::json::parse(text, v)) << text;
    return v;
}

} // namespace room2test
