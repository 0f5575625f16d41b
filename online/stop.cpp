// Leaving the lobby when an activity stops: the random queue's place is
// given back, and a room or queue place the lobby is still making is closed
// by a thread of its own once the lobby has answered.
#include "online/online.h"

#include <chrono>
#include <thread>

std::atomic<bool> last_requests_stop{false};

namespace {

// At most 40 s for the stopped request's answer; shutdown ends the wait.
constexpr int CLOSING_WAITS = 400;
constexpr int CLOSING_WAIT_MS = 100;

void close_after_answer(std::shared_ptr<Online::Job> job, std::string lobby, std::string offer)
{
    for (int i = 0; i < CLOSING_WAITS; ++i) {
        if (job->done.load() || last_requests_stop.load())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(CLOSING_WAIT_MS));
    }
    zknet::json::Value answer;
    if (job->done.load() && job->status == 200 && zknet::json::parse(job->body, answer)) {
        auto text = [&](const char* key) {
            const zknet::json::Value& v = answer.get(key);
            return v.type == 3 ? v.text : std::string();
        };
        std::string code = text("code");
        std::string key = text("key");
        std::string ticket = text("ticket");
        if (!code.empty() && !key.empty()) {
            zknet::http::request("POST", lobby + "/v1/close",
                "{\"code\":" + zknet::json::quote(code) + ",\"key\":" + zknet::json::quote(key) + "}", 5000, 65536);
        } else if (!ticket.empty() && !offer.empty()) {
            offer.pop_back();
            zknet::http::request("POST", lobby + "/v1/random/leave",
                offer + ",\"ticket\":" + zknet::json::quote(ticket) + "}", 5000, 65536);
        }
    }
    last_requests_in_flight.fetch_sub(1);
}

} // namespace

void Online::stop_activity(bool match_ended, uint8_t leave_reason)
{
    // The next match inherits none of this one's rules and texts.
    adapter.no_boss_rule = 0;
    adapter.setting_override = -1;
    adapter.clear_rule = 2;
    adapter.sent_text.clear();
    adapter.shape_in_use = -1;
    listed_as.clear();
    if (room_link && phase != 3 && waiting == 6)
        online_log("stopped while connecting: " + link_status());

    if (lobby) {
        if (waiting == 5 && !ticket.empty()) {
            farewell(lobby_url + "/v1/random/leave", offer_json(",\"ticket\":" + zknet::json::quote(ticket)));
            ticket.clear();
        }
        // A room being opened, or a search request on its way: the lobby may
        // still make a room or a queue place that nobody would close.
        if (job && !job->done.load() && (waiting == 2 || waiting == 5)) {
            last_requests_in_flight.fetch_add(1);
            std::thread(close_after_answer, job, lobby_url, offer_json(std::string())).detach();
        }
    }
    if (session) {
        if (phase == 3 && !match_ended)
            end_match(tr::line(tr::NET_YOU_LEFT), false);
        if (session->state != 2)
            session->leave(leave_reason);
    }
    close_room();
    if (phase == 4)
        online_log("stopped watching " + watch_code_text());
    watch_stop();
    feed_stop();

    room_ws_drop();
    room_socket_off = false;
    room_socket_tries = 0;
    room_socket_retry_at = 0;
    peek_fetch.reset();
    hold_fetch.reset();
    hold_since = 0;
    make_way_at = 0;
    hold_sent_since = 0;
    watch_id.clear();
    watch_key.clear();
    room_persists = false;
    line_place = 0;
    line_length = 0;

    if (rooms2)
        rooms2->activity_stopping();
    let_go();
    checking_ping = false;
}

void Online::let_go()
{
    drop_session();
    drop_link.reset();
    lag_link.reset();
    direct_link.reset();
    room_link.reset();
    job.reset();
    phase = 0;
    waiting = 0;
    lobby = false;
}
