// Rooms 2 in the online client: starting the activity, the end of a room,
// leaving it, the player's own actions, the creator's actions, and what the
// room's readers ask of the client.
#include "online/rooms2/client.h"

#include "settings/name_filters.h"

#include <algorithm>
#include <thread>

namespace online {

namespace {

using zknet::json::quote;

// Ties the Rooms 2 helpers to the Online client, giving them its clock, log, notices and requests,
// and passing the player's actions to them. Creating and entering both run through begin, which
// stops the earlier activity, opens a link, puts a new Room2 into slot.room and starts gathering
// on a thread. The creator's changes go out through owner_post, whose sequence numbers let the
// answers tell an outdated post from the newest. Leaving, or the room's end, releases the room and
// forgets its outstanding requests.
const char* yes_no(bool b)
{
    return b ? "yes" : "no";
}

} // namespace

Room2Client::Room2Client(Online& client) : o(client) {}

Room2Client::~Room2Client()
{
    if (slot.room)
        zknet::http::let_go(std::move(slot.room->socket));
}

Room2Client* rooms2_of(Online& client)
{
    // Gives null when the client has no rooms2 or it's of another type, so callers must test the
    // result.
    return dynamic_cast<Room2Client*>(client.rooms2.get());
}

double Room2Client::now() const
{
    return o.now;
}

void Room2Client::log(const std::string& text)
{
    online_log(text);
}

void Room2Client::notice(int32_t kind, const tr::line& text)
{
    o.notices.push_back(Online::Notice{kind, text});
}

int32_t Room2Client::phase() const
{
    return int32_t(o.phase);
}

std::string Room2Client::peer_name() const
{
    return o.lobby_peer_name;
}

// Takes effect for a host with no watch key yet; a key already set is kept, along with its code.
void Room2Client::seat_watchable(const std::string& key, const std::string& code)
{
    if (!o.hosts || !o.watch_key.empty())
        return;
    o.watch_key = key;
    o.watch_id = code;
}

std::shared_ptr<Online::Fetch> Room2Client::post(const std::string& path, const std::string& body)
{
    return Online::fetch("POST", o.lobby_url + path, body, 8000, 65536);
}

// The leading :: matters: without it the call would find this method again and recurse without
// end. In lobby_error below, the method likewise hides the free function of the same name.
void Room2Client::farewell(const std::string& path, const std::string& body)
{
    ::farewell(o.lobby_url + path, body);
}

void Room2Client::stop_activity()
{
    o.stop_activity(false, 0);
}

tr::line Room2Client::lobby_error(const zknet::http::Reply& reply)
{
    return ::lobby_error(reply, o.room_code_text(), kOnlineVersion, o.identity.game_id);
}

void Room2Client::entry_refused(const tr::line& why)
{
    o.room_code.clear();
    o.error = why;
    o.error_waiting = 4;
    notice(2, why);
}

void Room2Client::entry_fall_back(bool creating, const std::string& code, bool from_watch, const std::string&)
{
    // A room of the first kind instead: the lobby keeps no Rooms 2 rooms, or
    // the code names a room of the first kind. A typed code may name a match
    // to watch as well: the lobby is asked which before anything is joined;
    // one from a watched match is that match's room.
    OnlineSettings copy = o.settings;
    tr::line why;
    // The settings are passed as a copy because the started activity can replace o.settings;
    // look_up stops everything and then assigns it from its argument.
    bool started = creating ? o.host_with_code(copy, why, "")
        : from_watch        ? o.join_with_code(copy, code, why, false)
                            : look_up(copy, code, why);
    if (!started) {
        o.error = why;
        notice(2, why);
    }
}

// Asks the lobby what a code names and joins nothing yet; Online::take_peek_answer acts on the
// reply. A code that isn't six characters after filtering fails with the present activity
// untouched, but a refusal by check_lobby comes after everything was stopped.
bool Room2Client::look_up(const OnlineSettings& settings, const std::string& code, tr::line& why)
{
    std::string c = online_menu::code_filter(code);
    if (c.size() != 6) {
        why = tr::line(tr::CODE_BAD);
        return false;
    }
    o.stop_all();
    o.last_end = Online::MatchEnd();
    o.error.clear();
    o.error_waiting = 0;
    o.settings = settings;
    if (!o.check_lobby(why))
        return false;
    o.peek_code = c;
    o.room_code = c;
    o.lobby = true;
    o.phase = 2;
    o.waiting = 4;
    o.activity = 2;
    o.peek_fetch = Online::fetch("POST", o.lobby_url + "/v1/peek", "{\"code\":" + quote(c) + "}", 8000, 4096);
    log("the code " + o.room_code_text() + ": asking the lobby what it is");
    return true;
}

bool Room2Client::create(const OnlineSettings& settings, tr::line& error)
{
    return begin(settings, "", true, error);
}

bool Room2Client::enter(const OnlineSettings& settings, const std::string& code, tr::line& error, bool from_watch)
{
    std::string c = online_menu::code_filter(code);
    if (c.size() != 6) {
        error = tr::line(tr::CODE_BAD);
        return false;
    }
    bool r = begin(settings, c, false, error);
    // The flag can be set only after begin, which makes the new Room2 it belongs to.
    if (r && slot.room)
        slot.room->from_watch = from_watch;
    return r;
}

// Drops the record of each outstanding request, so late answers find nothing to act on. Numbering
// can restart from 0 because the posts and retries that carried old numbers go with it.
void Room2Client::forget_requests()
{
    slot.posts.clear();
    slot.owner_seq = 0;
    slot.owner_latest.clear();
    slot.owner_retry.clear();
    entry_fetch.reset();
    // A gathering thread still at work holds its own reference to the job, so it can finish
    // writing there unnoticed.
    job.reset();
    new_link.reset();
    regather_fetch.reset();
    new_link_told = false;
}

// Shared start for creating and entering. A missing game_id fails before anything is stopped; a
// refused lobby or a link that won't open fails afterwards, with the earlier activity gone. The
// new room goes into the slot only once its link is open.
bool Room2Client::begin(const OnlineSettings& settings, const std::string& code, bool creating, tr::line& error)
{
    if (o.identity.game_id.empty()) {
        error = tr::line(tr::ONLINE_NOT_READY);
        return false;
    }
    o.stop_all();
    o.last_end = Online::MatchEnd();
    o.error.clear();
    o.wait_note.clear();
    o.error_waiting = 0;
    o.public_match = false;
    o.ticket.clear();
    o.their_country.clear();
    o.lobby_peer_name.clear();
    o.activity = creating ? 7 : 8;
    asked_code = creating ? "" : code;
    o.wanted_code.clear();
    o.rejoin_until = 0;
    o.settings = settings;
    o.delay_chosen = false;
    // A negative delay setting stands for the automatic choice.
    o.auto_delay = settings.delay < 0;
    if (!o.check_lobby(error))
        return false;

    auto r = std::make_unique<Room2>();
    r->creating = creating;
    r->code = code;
    r->link = std::make_unique<zknet::RoomLink>();
    r->link->impl->loopback_ok = is_local_lobby(o.lobby_url) ? 1 : 0;
    std::string why;
    if (!r->link->open(why)) {
        error = tr::line(why);
        return false;
    }
    r->link->impl->relay_only = settings.hide_ip ? 1 : 0;
    o.identity.name = o.my_name(settings);
    // Rules are filled in from the settings for the creator alone; a player entering gets none
    // here. The player maximum is held to 0 to 99, where 0 means no limit.
    if (creating) {
        r->has_rules = true;
        r->rule_side = settings.room_rules.side;
        r->rule_ferrith = settings.room_rules.ferrith;
        r->rule_stage = settings.room_rules.stage;
        r->rule_max = std::clamp(settings.room_rules.max_players, 0, 99);
        r->rule_change = settings.room_rules.change;
        r->rule_ranking = std::clamp(settings.ranking, 0, 2);
        r->rule_custom = false;
    }
    r->entry_step = 0;
    o.room_code = code;
    // The earlier room's socket must be let go before the assignment below destroys that room.
    if (slot.room)
        zknet::http::let_go(std::move(slot.room->socket));
    slot.room = std::move(r);
    // Must come before start_gathering, because it resets job and would otherwise throw away the
    // job just started.
    forget_requests();

    start_gathering();
    log("Rooms 2: " + (creating ? std::string("creating a room") : "entering room " + o.room_code_text()) +
        ": getting ready (" + kOnlineVersion + ")");
    return true;
}

void Room2Client::start_gathering()
{
    // The thread holds the job's record and the work; it touches nothing else.
    job = std::make_shared<Online::Job>();
    // The work is built on this thread, and the lambda copies the job's shared pointer. The
    // detached thread can thus outlive the room, or a reset of job, without writing to freed
    // memory.
    std::thread([job = job, work = o.gather(o.lobby_url, o.game_json())] {
        work(*job);
        // Stored last, so a reader that sees done set also finds the work's results complete.
        job->done.store(1);
    }).detach();
}

// Closes the room on this side for the reason given, and does nothing when there's no room. The
// room's code is logged and a running match is ended with the reason before the activity stops and
// the room is released.
void Room2Client::end(const std::string& why)
{
    if (!slot.room)
        return;
    ++o.generation;
    tr::line reason = room2_end_reason(why);
    log("Rooms 2: out of room " + o.room_code_text() + ": " + why + " (" + tr::render_english(reason) + ")");
    if (o.session && o.phase == 3)
        o.end_match(reason, false);
    o.stop_activity(true, 0);
    room2_release(slot, *this, why, file);
    forget_requests();
    // Cleared after the steps above, so a result left by the ended match doesn't remain.
    o.last_end = Online::MatchEnd();
    o.error.clear();
    o.error_waiting = 0;
}

void Room2Client::leave()
{
    if (!slot.room)
        return;
    ++o.generation;
    // Entry may still be unanswered when the player leaves, so room2_leave gets that request as
    // well.
    std::shared_ptr<Online::Fetch> entry = entry_fetch;
    room2_leave(slot, *this, entry, o.lobby_url + "/v2/room/leave", file, last_requests_stop, ::farewell);
    forget_requests();
    o.last_end = Online::MatchEnd();
}

bool Room2Client::start_pressed()
{
    return room2_start_pressed(slot, *this);
}

// Gives -1 without a room, without a call or once Start was pressed. Otherwise it counts nearly
// rounded-up seconds: 2300 ms left makes 3.29 and so 3, and a passed deadline gives 0.
int Room2Client::seconds_left() const
{
    return room2_seconds_left(slot, o.now);
}

void Room2Client::set_ready(bool on)
{
    room2_set_ready(slot, *this, on, "");
}

void Room2Client::join_line(bool join)
{
    room2_join_line(slot, *this, join);
}

// Sends a settings or rules change and records it as the newest of its kind. A waiting retry of
// that kind is removed first, or the older body could go out after this one and undo it. A
// repeated post gets a new number too; just its attempt count carries on.
void Room2Client::owner_post(const std::string& kind, const std::string& body, int32_t attempt)
{
    auto& retry = slot.owner_retry;
    retry.erase(std::remove_if(retry.begin(), retry.end(), [&](const Room2Retry& e) { return e.kind == kind; }),
        retry.end());
    // One counter serves both kinds: settings, rules, settings get 1, 2, 3, leaving 3 as the
    // latest for settings and 2 for rules. A late failure of post 1 then no longer matches and
    // isn't sent again.
    int32_t seq = ++slot.owner_seq;
    auto latest = std::find_if(slot.owner_latest.begin(), slot.owner_latest.end(),
        [&](const Room2Latest& l) { return l.kind == kind; });
    if (latest != slot.owner_latest.end())
        latest->seq = seq;
    else
        slot.owner_latest.push_back(Room2Latest{kind, seq});
    Room2Post p;
    p.op = kind;
    p.fetch = post("/v2/room/settings", body);
    p.sent_at = o.now;
    p.body = body;
    p.attempt = attempt;
    p.seq = seq;
    slot.posts.push_back(std::move(p));
}

void Room2Client::owner_settings(const std::string& name, bool listed, int ready_ms, tr::line& error)
{
    Room2* r = room();
    if (!r || r->owner_key.empty()) {
        error = tr::line(tr::NOTHING_TO_TRY);
        return;
    }
    // The lobby is sent 5 to 60 seconds, so 2000 goes out as 5000.
    int clamped = std::clamp(ready_ms, 5000, 60000);
    owner_post("settings",
        "{\"code\":" + quote(r->code) + ",\"owner_key\":" + quote(r->owner_key) + ",\"room\":" + quote(name) +
            ",\"listed\":" + (listed ? "true" : "false") + ",\"ready_ms\":" + std::to_string(clamped) + "}",
        1);
    log(std::string("Rooms 2: the room's settings: ") + (listed ? "listed" : "not listed") + ", the ready check " +
        std::to_string(ready_ms / 1000) + " s");
}

// Posts the creator's rules and shows them at once, without waiting for the answer. If the lobby
// finally doesn't take them, not_taken restores the ones it last reported. Without an owner key
// nothing is sent, and the player gets a notice.
void Room2Client::owner_rules(const OnlineSettings& settings)
{
    Room2* r = room();
    if (!r)
        return;
    if (r->owner_key.empty()) {
        log("Rooms 2: the room's rules not changed: only its creator can");
        notice(6, tr::line(tr::ROOM2_RULES_OWNER_ONLY));
        return;
    }
    const OnlineSettings::Rules& rules = settings.room_rules;
    int max = std::clamp(rules.max_players, 0, 99);
    int ranking = std::clamp(settings.ranking, 0, 2);
    auto b = [](bool v) { return v ? "true" : "false"; };
    owner_post("rules",
        "{\"code\":" + quote(r->code) + ",\"owner_key\":" + quote(r->owner_key) + ",\"rules\":{\"side\":" +
            b(rules.side) + ",\"ferrith\":" + b(rules.ferrith) + ",\"custom\":false,\"max\":" + std::to_string(max) +
            ",\"stage\":" + b(rules.stage) + ",\"change\":" + b(rules.change) + ",\"ranking\":" +
            std::to_string(ranking) + "}}",
        1);
    r->has_rules = true;
    r->rule_side = rules.side;
    r->rule_change = rules.change;
    r->rule_ferrith = rules.ferrith;
    r->rule_stage = rules.stage;
    r->rule_max = max;
    r->rule_ranking = ranking;
    r->rule_custom = false;
    // Counts the view's revision up after the fields are set, marking the changed rules.
    ++r->view_rev;
    log(std::string("Rooms 2: the room's rules: the winner may change side ") + yes_no(rules.side) + ", character " +
        yes_no(rules.change) + ", Ferrith " + yes_no(rules.ferrith) + ", players at most " +
        (max == 0 ? std::string("no limit") : std::to_string(max)) + ", the challenger's stage select " +
        yes_no(rules.stage));
}

void Room2Client::owner_close()
{
    Room2* r = room();
    if (!r || r->owner_key.empty())
        return;
    // Sent before end, which releases the room that r points to and with it the code and key
    // needed here. No answer is awaited: the room ends on this side straight away.
    farewell("/v2/room/close", "{\"code\":" + quote(r->code) + ",\"owner_key\":" + quote(r->owner_key) + "}");
    log("Rooms 2: closed room " + o.room_code_text());
    end("closed");
}

} // namespace online
