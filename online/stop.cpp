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

void Online::leave_lobby()
{
    room_ws_drop();
    room_socket_off = false;
    room_socket_tries = 0;
    room_socket_retry_at = 0;
    if (!lobby)
        return;
    bool searching = activity == 5 && (waiting == 2 || waiting == 4);
    if (searching && !ticket.empty()) {
        farewell(lobby_url + "/v1/random/leave", offer_json(",\"ticket\":" + zknet::json::quote(ticket)));
        ticket.clear();
    }
    // A room being opened, or a search request on its way: the lobby may
    // still make a room or a queue place that nobody would close.
    bool opening = activity == 1 && waiting == 2;
    if (job && !job->done.load() && (opening || searching)) {
        last_requests_in_flight.fetch_add(1);
        std::thread(close_after_answer, job, lobby_url, offer_json(std::string())).detach();
    }
}
