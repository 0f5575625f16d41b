// The tests' lobby acting out rooms and the random queue between two
// clients, and a match played through it until the guest leaves.
#pragma once

#include "tests/online/online_fixtures.h"
#include "tests/support/lobby/lobby.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace onlinetest {

using zktest::Lobby;

// Each offer is answered with the other side's loopback address,
// so the match runs on any machine, whatever its own addresses are.
struct RoomLobby {
    Lobby lobby;
    // Guards the names, candidates, kept offers and offer count. peer() and keep_offer() don't
    // take it themselves: the handlers call them while already holding it, and a std::mutex can't
    // be locked twice by one thread.
    std::mutex lock;
    // An empty guest_name doubles as "nobody has joined yet" for both wait handlers, so a guest
    // has to come with a name.
    std::string host_name, guest_name, host_cand, guest_cand;
    // Not set back anywhere, so one RoomLobby pairs one couple: offer 0 becomes the host, later
    // ones the guest.
    int random_offers = 0;

    // With `forward` the lobby hands on what each side offered, as a real
    // lobby does; else the other side's loopback address.
    bool forward = false;
    // Kept as finished JSON text (an array, a quoted string), since peer() splices them in without
    // quoting. They're empty until that side's offer has been kept.
    std::string host_offer_cands, host_offer_relay, guest_offer_cands, guest_offer_relay;

    // `of_host` picks the side described, not the side asking: the guest is sent peer(true).
    // `more` is raw JSON put before the closing brace, so it has to begin with its own comma.
    std::string peer(bool of_host, const char* more = "")
    {
        const std::string& name = of_host ? host_name : guest_name;
        std::string cands = "[" + zknet::json::quote(of_host ? host_cand : guest_cand) + "]";
        std::string relay = "\"\"";
        if (forward) {
            cands = of_host ? host_offer_cands : guest_offer_cands;
            relay = of_host ? host_offer_relay : guest_offer_relay;
        }
        // Both sides get the same session text, read as hexadecimal: the match checks it as 0xab.
        // The country differs from the TURN answer's, so a mix-up of the two sides' countries
        // would show.
        return "{\"name\":" + zknet::json::quote(name) + ",\"cands\":" + cands + ",\"relay\":" + relay +
            ",\"version\":\"zk4-online-27\",\"session\":\"00000000000000ab\",\"country\":\"FR\"" + more + "}";
    }

    void keep_offer(const zknet::json::Value& v, bool of_host)
    {
        (of_host ? host_offer_cands : guest_offer_cands) = zknet::json::array(zknet::json::strings(v.get("cands")));
        (of_host ? host_offer_relay : guest_offer_relay) = zknet::json::quote(v.get("relay").text);
    }

    // The handlers hold `this`, so the object has to stay where it is; the mutex member already
    // rules out copying and moving it.
    RoomLobby()
    {
        lobby.answer("POST", "/v1/turn", Lobby::Answer{200, "{\"country\":\"DE\",\"servers\":[]}"});
        lobby.answer("POST", "/v1/close", Lobby::Answer{200, "{}"});
        lobby.answer("POST", "/v1/host", [this](const Lobby::Received& r) {
            zknet::json::Value v;
            zknet::json::parse(r.body, v);
            std::lock_guard<std::mutex> hold(lock);
            host_name = v.get("name").text;
            keep_offer(v, true);
            return Lobby::Answer{200, "{\"code\":\"KXQ4M7\",\"key\":\"00ff00ff\"}"};
        });
        lobby.answer("POST", "/v1/join", [this](const Lobby::Received& r) {
            zknet::json::Value v;
            zknet::json::parse(r.body, v);
            std::lock_guard<std::mutex> hold(lock);
            // Checked before anything is stored: a join with a wrong code leaves guest_name empty,
            // and the host's wait goes on finding nobody.
            if (v.get("code").text != "KXQ4M7")
                return Lobby::Answer{404, "{\"error\":\"There's no room with that code.\"}"};
            guest_name = v.get("name").text;
            keep_offer(v, false);
            return Lobby::Answer{200, peer(true)};
        });
        lobby.answer("POST", "/v1/wait", [this](const Lobby::Received&) {
            std::lock_guard<std::mutex> hold(lock);
            if (guest_name.empty())
                return Lobby::Answer{200, "{}"};
            return Lobby::Answer{200, peer(false)};
        });
        lobby.answer("POST", "/v1/random", [this](const Lobby::Received& r) {
            zknet::json::Value v;
            zknet::json::parse(r.body, v);
            std::lock_guard<std::mutex> hold(lock);
            // The first offer gets a ticket and waits; the next is answered with the first one's
            // details and "host":false, while the waiting side later learns "host":true.
            if (random_offers++ == 0) {
                host_name = v.get("name").text;
                keep_offer(v, true);
                return Lobby::Answer{200, "{\"ticket\":\"t1\",\"players\":1}"};
            }
            guest_name = v.get("name").text;
            keep_offer(v, false);
            return Lobby::Answer{200, peer(true, ",\"host\":false")};
        });
        lobby.answer("POST", "/v1/random/wait", [this](const Lobby::Received&) {
            std::lock_guard<std::mutex> hold(lock);
            if (guest_name.empty())
                return Lobby::Answer{200, "{\"ticket\":\"t1\",\"players\":1}"};
            return Lobby::Answer{200, peer(false, ",\"host\":true")};
        });
    }

    // Unless `forward` is set, this has to run before a join or a second random offer is answered,
    // or the peer's address goes out empty.
    void ports(const Online& host, const Online& guest)
    {
        std::lock_guard<std::mutex> hold(lock);
        host_cand = "127.0.0.1:" + std::to_string(onlinetest::room_port(host));
        guest_cand = "127.0.0.1:" + std::to_string(onlinetest::room_port(guest));
    }
};

// Expects the host to be named ANN and the guest BOB. A failed ASSERT returns from this function
// alone, so the calling test runs on unless it checks for that.
inline void play_until_the_guest_leaves(Client& host, Client& guest)
{
    std::vector<Online*> both = {&host.online, &guest.online};
    ASSERT_TRUE(onlinetest::drive(both, [&] {
        // The phases come first so that the sessions are looked into only once both matches run.
        return host.online.phase == 3 && guest.online.phase == 3 && host.online.session->frames_run >= 120 &&
            guest.online.session->frames_run >= 120;
    })) << "host phase " << host.online.phase << " waiting " << host.online.waiting << ", guest phase "
        << guest.online.phase << " waiting " << guest.online.waiting << ": " << tr::render_english(guest.online.error);
    EXPECT_EQ(host.online.session->session_id, 0xabu);
    EXPECT_EQ(host.online.session->config.session_id, 0xabu);
    EXPECT_EQ(host.side.stand_in.blob_taken, guest.side.stand_in.blob_taken);
    EXPECT_EQ(host.online.my_country, "DE");
    EXPECT_EQ(host.online.their_country, "FR");
    guest.online.end_match(tr::line(tr::NET_YOU_LEFT), false);
    guest.online.session->leave(0);
    // Nothing here ends the host's match directly: it gets to phase 0 only by noticing that the
    // guest left.
    ASSERT_TRUE(onlinetest::drive(both, [&] { return host.online.phase == 0 && guest.online.phase == 0; }));
    EXPECT_TRUE(host.online.last_end.ended);
    EXPECT_TRUE(host.online.last_end.lobby);
    EXPECT_EQ(host.online.last_end.opponent, "BOB");
    EXPECT_EQ(guest.online.last_end.opponent, "ANN");
}

} // namespace onlinetest
