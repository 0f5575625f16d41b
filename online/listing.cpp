// The lobby's list of rooms and matches: asked for every 15 s, read strictly,
// every text filtered and every number clamped so the pages can trust it.
#include "online/online.h"

#include "settings/name_filters.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Counts rows that were accepted, not elements read, so entries for other games or refused ones
// don't use up the limit.
constexpr size_t MAX_ROWS = 100;
constexpr double LISTING_EVERY_MS = 15000;

// The steady clock doesn't jump when the system time is set, so the gap between two requests can
// be measured with it.
double steady_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// A JSON number as a count from 0 to high: with high 99, 150 gives 99, 3.7 gives 3, and -5 or a
// value that isn't a number gives 0.
int32_t clamped(const zknet::json::Value& v, int32_t high)
{
    double n = v.type == 2 ? v.number : 0;
    // Written as a negation so that NaN, which fails every comparison, ends here as 0 too.
    if (!(n > 0))
        return 0;
    // The limit is tested before the cast, because casting a double that doesn't fit an int32_t is
    // undefined.
    return n >= high ? high : int32_t(n);
}

// Strict: a number 1 or the string "true" counts as false.
bool flag(const zknet::json::Value& v) { return v.type == 1 && v.boolean; }

std::string text(const zknet::json::Value& v) { return v.type == 3 ? v.text : std::string(); }

// A code is taken whole or not at all: if six characters aren't left after the filter, the row has
// no code.
std::string six(const zknet::json::Value& v)
{
    std::string code = online_menu::code_filter(text(v));
    return code.size() == 6 ? code : std::string();
}

// side is an index into the row's two-element arrays, so it must be 0 or 1.
void take_player(const zknet::json::Value& p, Online::RoomRow& row, int side)
{
    row.names[side] = online_menu::player_name_filter(text(p.get("name")));
    row.countries[side] = country_code(text(p.get("country")));
}

void take_numbers(const zknet::json::Value& r, Online::RoomRow& row)
{
    const zknet::json::Value& score = r.get("score");
    // Both halves must be numbers, or the row keeps the score it was made with; half a score is
    // not taken.
    if (score.type == 4 && score.items.size() == 2 && score.items[0].type == 2 && score.items[1].type == 2) {
        row.score[0] = clamped(score.items[0], 99);
        row.score[1] = clamped(score.items[1], 99);
    }
    row.round = clamped(r.get("round"), 99);
    row.watchers = clamped(r.get("watchers"), 10000000);
    row.since = clamped(r.get("since"), 10000000);
    std::string region = text(r.get("region"));
    row.region = region.size() == 2 ? region : std::string();
    row.older = flag(r.get("older"));
}

// One element of "rooms" as a row; false when it is not to be listed.
bool read_row(const zknet::json::Value& r, Online::RoomRow& row)
{
    row.playing = text(r.get("state")) == "playing";
    row.locked = flag(r.get("locked"));
    // Two shapes of entry are read. Version 2 keeps its codes under "room2" and its players in the
    // array "table"; the other has them at the top level as "code", "watch", "p1" and "p2".
    if (r.get("v").type == 2 && r.get("v").number == 2) {
        row.room2 = true;
        row.code = six(r.get("room2").get("code"));
        row.watch = six(r.get("room2").get("watch"));
        // A room nobody could enter is left out, unless it is locked and so shown without a code.
        // A watch code alone isn't enough here.
        if (row.code.empty() && !row.locked)
            return false;
        row.name = online_menu::name_filter(text(r.get("name")));
        const zknet::json::Value& table = r.get("table");
        if (table.type == 4) {
            for (size_t i = 0; i < table.items.size() && i < 2; ++i)
                take_player(table.items[i], row, int(i));
        }
        // A lone player in the second seat moves to the first, with the country, so that an empty
        // first name means that nobody is seated.
        if (row.names[0].empty() && !row.names[1].empty()) {
            std::swap(row.names[0], row.names[1]);
            std::swap(row.countries[0], row.countries[1]);
        }
        row.line = clamped(r.get("line"), 99);
        row.streak = clamped(r.get("streak"), 9999);
        take_numbers(r, row);
        // A match needs two names to be shown as one; with a name missing, the row stays but as a
        // room that isn't playing.
        if (row.playing && (row.names[0].empty() || row.names[1].empty()))
            row.playing = false;
        return true;
    }
    row.random = flag(r.get("random"));
    row.code = row.random ? std::string() : six(r.get("code"));
    row.watch = six(r.get("watch"));
    // With a watch code, only a random pairing that isn't playing yet is refused. Without one,
    // random pairings are refused too, and other rooms need a code or the lock.
    if (!row.watch.empty()) {
        if (row.random && !row.playing)
            return false;
    } else if (row.random || (row.code.empty() && !row.locked)) {
        return false;
    }
    if (!row.random)
        row.name = online_menu::name_filter(text(r.get("name")));
    // This shape calls the number "queue" where version 2 says "line"; both end in row.line.
    row.line = clamped(r.get("queue"), 99);
    take_player(r.get("p1"), row, 0);
    take_player(r.get("p2"), row, 1);
    // Unlike version 2, a nameless first player, or a match without its second name, drops the
    // whole row.
    if (row.names[0].empty() || (row.playing && row.names[1].empty()))
        return false;
    take_numbers(r, row);
    return true;
}

// Compares row by row, in order. The copy takes the other row's since, so a clock that merely ran
// on doesn't count as a change, while a new order does.
bool same_but_since(const std::vector<Online::RoomRow>& a, const std::vector<Online::RoomRow>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        Online::RoomRow x = a[i];
        x.since = b[i].since;
        if (!(x == b[i]))
            return false;
    }
    return true;
}

} // namespace

// Takes in a finished answer, then starts the next request if one is due, and never waits for
// either. The reference is to the member rooms, whose rows a later call may replace.
const std::vector<Online::RoomRow>& Online::listing(const OnlineSettings& from, bool at_once)
{
    double at = steady_ms();
    if (now == 0)
        now = at;

    if (listing_fetch && listing_fetch->done.load()) {
        // Moving the pointer out leaves listing_fetch empty, so the next request can already start
        // further down in this same call.
        std::shared_ptr<Fetch> done = std::move(listing_fetch);
        std::vector<RoomRow> before = std::move(rooms);
        rooms.clear();
        int32_t old_state = listing_state;
        bool old_watch = lobby_can_watch;
        std::string old_country = listing_country;
        zknet::json::Value answer;
        if (done->reply.status == 200 && zknet::json::parse(done->reply.body, answer)) {
            listing_failures = 0;
            const zknet::json::Value& watch = answer.get("features").get("watch");
            lobby_can_watch = watch.type == 1 && watch.boolean;
            const zknet::json::Value& list = answer.get("rooms");
            if (list.type == 4) {
                for (const zknet::json::Value& r : list.items) {
                    if (rooms.size() >= MAX_ROWS)
                        break;
                    if (text(r.get("game")) != identity.game_id)
                        continue;
                    RoomRow row;
                    if (read_row(r, row))
                        rooms.push_back(std::move(row));
                }
            }
            // 1 is a list, even an empty one; 3 is a readable answer without a "rooms" array; 2,
            // below, is a failed or unreadable answer.
            listing_state = list.type == 4 ? 1 : 3;
            std::string you = text(answer.get("you"));
            if (you.size() == 2)
                listing_country = you;
        } else {
            listing_state = 2;
            // The list survives one failed answer.
            if (++listing_failures == 1)
                rooms = before;
        }
        // The generation rises only when something other than since differs. A first failure keeps
        // the rows but still counts, because the state goes from 1 to 2.
        if (!(listing_state == old_state && lobby_can_watch == old_watch && listing_country == old_country &&
                same_but_since(before, rooms)))
            ++listing_generation;
    }

    std::string lobby_address = !from.lobby.empty() ? from.lobby : default_lobby();
    if (lobby_address.empty() || lobby_address == "none") {
        // Tested before the state is set, so the generation rises once on entering state 4 and not
        // on every call.
        if (listing_state != 4)
            ++listing_generation;
        listing_state = 4;
    } else if (!listing_fetch && (at_once || at - listing_asked_at > LISTING_EVERY_MS) && !identity.game_id.empty()) {
        // The 15 s run from the start of a request, not from its answer. at_once skips that wait,
        // but not a request still under way.
        listing_asked_at = at;
        if (listing_state < 0)
            listing_state = 0;
        listing_fetch = fetch("GET", lobby_address + "/v1/online", std::string(), 8000, 1048576);
    }
    return rooms;
}
