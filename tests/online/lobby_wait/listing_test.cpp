// The lobby's listing of rooms and matches: which rows are kept, how they
// are filtered, and when the pages are told it changed.
#include "tests/online/online_fixtures.h"
#include "tests/support/lobby/lobby.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using onlinetest::Client;
using zktest::Lobby;

// Asks for the list and waits (bounded) until the answer was taken.
bool refresh(Client& c)
{
    // true asks for a new list. The calls with false in the loop only give the client its turns to
    // take the answer, and listing_fetch is empty once it has. The 5000 turns of at least 1 ms
    // make the bound five seconds or more.
    c.online.listing(c.settings, true);
    for (int i = 0; i < 5000; ++i) {
        if (!c.online.listing_fetch)
            return true;
        c.online.listing(c.settings, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// rows is JSON text already joined by commas. more goes in after the array as raw text, so it has
// to begin with a comma.
std::string rooms_answer(const std::string& rows, const std::string& more = "")
{
    return "{\"features\":{\"watch\":true},\"you\":\"SE\",\"rooms\":[" + rows + "]" + more + "}";
}

// The values are chosen to be changed on the way in: a code and names in small letters, and a
// queue beyond what a row can show.
const std::string CLASSIC = "{\"game\":\"testgame\",\"code\":\"kxq4m7\",\"name\":\"Ann's room\",\"state\":\"waiting\","
                            "\"queue\":150,\"region\":\"EU\",\"since\":5,\"p1\":{\"name\":\"ann\",\"country\":\"DE\"}}";
// The country in small letters and the score of 300 are meant to be dropped and cut. with_since
// finds this row's score by its exact text, so the two must change together.
const std::string PLAYING = "{\"game\":\"testgame\",\"code\":\"KXQ4M8\",\"watch\":\"WWWWW2\",\"state\":\"playing\","
                            "\"score\":[1,300],\"round\":2,\"p1\":{\"name\":\"ANN\"},\"p2\":{\"name\":\"BOB\",\"country\":\"fr\"}}";
// CLASSIC and PLAYING are copied in here when the program starts. Globals of one file are set up
// from top to bottom, so both have to stand above this array.
const std::string ROWS[] = {
    // Another game's room.
    "{\"game\":\"othergame\",\"code\":\"KXQ4M7\",\"p1\":{\"name\":\"ANN\"}}",
    CLASSIC,
    PLAYING,
    // Rooms 2: locked without a code is listed; the one seat taken is player 1.
    "{\"game\":\"testgame\",\"v\":2,\"locked\":true,\"state\":\"playing\",\"room2\":{},\"streak\":12345,"
    "\"table\":[{\"name\":\"\"},{\"name\":\"CAT\",\"country\":\"SE\"}]}",
    // Rooms 2 with neither code nor lock.
    "{\"game\":\"testgame\",\"v\":2,\"room2\":{\"code\":\"KX\"},\"table\":[{\"name\":\"DAN\"}]}",
    // A random pair not playing yet, and one playing.
    "{\"game\":\"testgame\",\"random\":true,\"watch\":\"WWWWW3\",\"state\":\"waiting\",\"p1\":{\"name\":\"EVE\"}}",
    "{\"game\":\"testgame\",\"random\":true,\"code\":\"KXQ4M9\",\"name\":\"RANDOM\",\"watch\":\"WWWWW4\","
    "\"state\":\"playing\",\"p1\":{\"name\":\"EVE\"},\"p2\":{\"name\":\"FAY\"}}",
    // A room without a player.
    "{\"game\":\"testgame\",\"code\":\"KXQ4MA\"}",
};

std::string all_rows()
{
    std::string out;
    for (const std::string& r : ROWS)
        out += (out.empty() ? "" : ",") + r;
    return out;
}

TEST(Listing, RowsAreFilteredClampedAndKeptOnlyWhenListable)
{
    Lobby lobby;
    lobby.answer("GET", "/v1/online", Lobby::Answer{200, rooms_answer(all_rows())});
    Client c(false, "ANN");
    c.settings.lobby = lobby.url();
    ASSERT_TRUE(refresh(c));
    EXPECT_EQ(c.online.listing_state, 1);
    EXPECT_TRUE(c.online.lobby_can_watch);
    EXPECT_EQ(c.online.listing_country, "SE");
    const auto& rows = c.online.rooms;
    // Eight rows are sent and four kept: the classic room, the playing one, the locked one and the
    // random pair that plays.
    ASSERT_EQ(rows.size(), 4u);

    EXPECT_EQ(rows[0].code, "KXQ4M7");
    EXPECT_EQ(rows[0].name, "ANN'S ROOM");
    EXPECT_EQ(rows[0].names[0], "ANN");
    EXPECT_EQ(rows[0].countries[0], "DE");
    EXPECT_EQ(rows[0].line, 99);
    EXPECT_EQ(rows[0].region, "EU");
    EXPECT_FALSE(rows[0].playing);

    EXPECT_TRUE(rows[1].playing);
    EXPECT_EQ(rows[1].watch, "WWWWW2");
    EXPECT_EQ(rows[1].score[0], 1);
    // Numbers are cut, not refused: the queue of 150 and the score of 300 both become 99, and the
    // streak of 12345 becomes 9999.
    EXPECT_EQ(rows[1].score[1], 99);
    EXPECT_EQ(rows[1].countries[1], "");

    EXPECT_TRUE(rows[2].room2);
    EXPECT_TRUE(rows[2].locked);
    EXPECT_EQ(rows[2].code, "");
    // The empty seat is skipped, so CAT moves from the second seat to the first place. With one
    // player only, the row doesn't count as playing, whatever its state says.
    EXPECT_EQ(rows[2].names[0], "CAT");
    EXPECT_EQ(rows[2].countries[0], "SE");
    EXPECT_FALSE(rows[2].playing);
    EXPECT_EQ(rows[2].streak, 9999);

    EXPECT_TRUE(rows[3].random);
    // A random pair is listed to be watched, not joined: its code and name are dropped though the
    // lobby sent both.
    EXPECT_EQ(rows[3].code, "");
    EXPECT_EQ(rows[3].name, "");
    EXPECT_EQ(rows[3].watch, "WWWWW4");

    // At most 100 rows.
    std::string many;
    // All 150 rows have the same code. Rows aren't merged by code, so it is the limit alone that
    // brings them down to 100.
    for (int i = 0; i < 150; ++i)
        many += (many.empty() ? "" : ",") + CLASSIC;
    lobby.answer("GET", "/v1/online", Lobby::Answer{200, rooms_answer(many)});
    ASSERT_TRUE(refresh(c));
    EXPECT_EQ(c.online.rooms.size(), 100u);
}

TEST(Listing, TheGenerationCountsRealChangesAndOneFailureIsForgiven)
{
    Lobby lobby;
    auto with_since = [](int since, int score) {
        std::string row = PLAYING;
        // The text goes in just before the row's closing brace. A score of 0 leaves the row's own
        // score; any other replaces the seven characters of [1,300].
        row.insert(row.size() - 1, ",\"since\":" + std::to_string(since));
        if (score)
            row.replace(row.find("[1,300]"), 7, "[" + std::to_string(score) + ",0]");
        return rooms_answer(CLASSIC + "," + row);
    };
    // The answers are used up in this order, one for each refresh below.
    lobby.answers("GET", "/v1/online", {
        {200, with_since(1, 0)},
        {200, with_since(2, 0)},
        {200, with_since(2, 3)},
        {500, "oops"},
        {500, "oops"},
        {200, "{\"rooms\":7}"},
    });
    Client c(false, "ANN");
    c.settings.lobby = lobby.url();
    ASSERT_TRUE(refresh(c));
    int32_t first = c.online.listing_generation;
    EXPECT_EQ(c.online.rooms.size(), 2u);
    ASSERT_TRUE(refresh(c));
    // Only since differs from the first answer, and that doesn't count as a change. The next
    // answer has a new score and raises the count by one.
    EXPECT_EQ(c.online.listing_generation, first);
    ASSERT_TRUE(refresh(c));
    EXPECT_EQ(c.online.listing_generation, first + 1);
    EXPECT_EQ(c.online.rooms[1].score[0], 3);

    ASSERT_TRUE(refresh(c));
    // After one failure the old rows stay on show with state 2. A second in a row clears them.
    EXPECT_EQ(c.online.listing_state, 2);
    EXPECT_EQ(c.online.rooms.size(), 2u);
    ASSERT_TRUE(refresh(c));
    EXPECT_EQ(c.online.listing_failures, 2);
    EXPECT_TRUE(c.online.rooms.empty());
    ASSERT_TRUE(refresh(c));
    // The answer is well-formed JSON with status 200, but its rooms isn't a list. This gets a
    // state of its own, apart from a failed request.
    EXPECT_EQ(c.online.listing_state, 3);
}

TEST(Listing, NoLobbyMeansNoRequest)
{
    Client c(false, "ANN");
    c.settings.lobby = "none";
    int32_t before = c.online.listing_generation;
    c.online.listing(c.settings, true);
    EXPECT_EQ(c.online.listing_state, 4);
    EXPECT_FALSE(c.online.listing_fetch);
    EXPECT_EQ(c.online.listing_generation, before + 1);
    c.online.listing(c.settings, true);
    // The count goes up when the state becomes 4 and not on later calls, so a page that keeps
    // asking isn't told of a change each time.
    EXPECT_EQ(c.online.listing_generation, before + 1);
}

} // namespace
