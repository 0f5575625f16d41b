// A room host that records what the room asks of the online client.
#pragma once

#include "online/rooms2/room2.h"

#include <string>
#include <vector>

namespace room2test {

struct Host : online::Room2Host {
    online::Room2Slot* slot = nullptr;
    double clock = 1000;
    int32_t client_phase = 0;
    std::string peer;
    std::vector<std::string> logs;
    std::vector<std::pair<int32_t, tr::line>> notices;
    std::vector<std::string> ended;
    std::vector<std::string> reposts;  // kind/attempt
    std::vector<std::pair<std::string, std::string>> watchable;
    std::vector<tr::line> refused;
    std::vector<std::string> fell_back;
    int applied = 0;
    std::vector<std::pair<std::string, std::string>> farewells;
    // Whether the room record was still there at each stop.
    std::vector<bool> stops;
    // Each POST's path and body, and its result record (not done).
    std::vector<std::pair<std::string, std::string>> posted;
    std::vector<std::shared_ptr<Online::Fetch>> fetches;

    double now() const override { return clock; }
    void log(const std::string& text) override { logs.push_back(text); }
    void notice(int32_t kind, const tr::line& text) override { notices.push_back({kind, text}); }
    void end_room(const std::string& why) override;
    int32_t phase() const override { return client_phase; }
    std::string peer_name() const override { return peer; }
    void seat_watchable(const std::string& key, const std::string& code) override { watchable.push_back({key, code}); }
    void apply() override { ++applied; }
    void owner_post(const std::string& kind, const std::string& body, int32_t attempt) override;
    std::shared_ptr<Online::Fetch> post(const std::string& path, const std::string& body) override
    {
        posted.push_back({path, body});
        fetches.push_back(std::make_shared<Online::Fetch>());
        return fetches.back();
    }
    void farewell(const std::string& path, const std::string& body) override { farewells.push_back({path, body}); }
    void stop_activity() override { stops.push_back(slot && slot->room); }
    tr::line lobby_error(const zknet::http::Reply& reply) override;
    void entry_refused(const tr::line& why) override { refused.push_back(why); }
    void entry_fall_back(bool creating, const std::string& code, bool from_watch, const std::string& error) override;

    // The log lines that contain `part`.
    int count(const std::string& part) const;
};

// A room record in a slot, with a code and a membership.
online::Room2Slot make_slot();
// Parses JSON text; the test fails on text that isn't JSON.
zknet::json::Value doc(const std::string& text);

} // namespace room2test
