// A lobby service of our own for the online tests: HTTP or HTTPS and
// WebSockets on 127.0.0.1. It serves the lobby's routes as the online
// client's wire defines them (rooms with codes and keys, the room's line,
// the random queue, the room WebSocket, TURN servers, the listing), keeps a
// record of everything it received, and lets a test script its own answer
// for any method and path in place of the service's, so a test asserts on
// both sides and can make the lobby misbehave.
#pragma once

#include "tests/support/temp_dir.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zktest {

class WatchRoutes;

class Lobby {
public:
    struct Received {
        std::string method;
        std::string target;  // path and query as sent
        std::string path;    // without the query
        std::string content_type;
        std::string body;
        int connection = 0;  // which connection carried it, counted from 0
    };

    struct Answer {
        int status = 200;
        std::string body;
        std::string location;  // a Location header when not empty
        int delay_ms = 0;      // the answer waits this long (time-out tests)
        // A long poll: asked again every few milliseconds for up to wait_ms;
        // the first answer it gives goes out, else the status and body above.
        std::function<std::optional<Answer>()> wait;
        int wait_ms = 0;
        // A body that never ends by itself: asked every few milliseconds for
        // its next bytes (empty: none yet); none ends it and the connection.
        std::function<std::optional<std::string>()> stream;
    };

    using Handler = std::function<Answer(const Received&)>;

    struct WsMessage {
        std::string text;
        bool binary = false;
    };

    // A socket the service serves itself: each message it receives may be
    // answered, and `next` is asked every few milliseconds for messages to
    // push (none closes the socket from the lobby's side).
    struct SocketRoute {
        std::function<std::vector<WsMessage>(const WsMessage&)> on_message;
        std::function<std::optional<std::vector<WsMessage>>()> next;
    };

    // A TURN server that POST /v1/turn hands out.
    struct TurnServer {
        std::string host;
        unsigned port = 0;
        std::string username;
        std::string credential;
    };

    // With tls, the lobby serves https with a certificate made now for
    // 127.0.0.1, ::1 and localhost; certificate_file() is its PEM.
    explicit Lobby(bool tls = false);
    ~Lobby();
    Lobby(const Lobby&) = delete;
    Lobby& operator=(const Lobby&) = delete;

    uint16_t port() const;
    // "http://127.0.0.1:PORT" or "https://...".
    std::string url() const;
    std::string ws_url(const std::string& path) const;
    std::string certificate_file() const;

    // What the service says of the players and how long it holds a long
    // poll (POST /v1/wait, /v1/random/wait) before it answers "nothing yet".
    void turn_servers(std::vector<TurnServer> servers);
    void country(const std::string& two_letters);
    void hold_polls_ms(int ms);
    // Whether a host that asks for a room that stays open across matches
    // gets one (it does unless told otherwise).
    void grant_persist(bool grant);
    // Rooms 2: the lobby decides a match for side `winner` ("a" or "b") `ms`
    // after both its players said it started (the synthetic game has no
    // score of its own); negative: never.
    void rooms2_decide_after(int ms, const std::string& winner);
    // Rooms 2: the room of that code is gone, as when its creator closed it;
    // its members learn it at their next request.
    void rooms2_close(const std::string& code);

    // A scripted answer takes the place of the service's for that method
    // and path; a path the service does not serve and nobody scripted gets
    // 404 with {"error":"not scripted"}.
    void answer(const std::string& method, const std::string& path, Answer fixed);
    void answer(const std::string& method, const std::string& path, Handler handler);
    // Answers in turn; the last one repeats.
    void answers(const std::string& method, const std::string& path, std::vector<Answer> in_turn);

    std::vector<Received> received() const;
    std::vector<Received> received(const std::string& path) const;
    // Waits (bounded) until at least count requests for the path came.
    bool wait_for(const std::string& path, size_t count, int timeout_ms) const;

    // A scripted WebSocket endpoint in place of the service's; refuse_status
    // not 0 answers the upgrade with it.
    void websocket(const std::string& path, int refuse_status = 0);
    // To every open socket on the path (the room socket's path for the
    // service's own), split into that many frames.
    void ws_send(const std::string& path, const std::string& text, bool binary = false, int fragments = 1);
    std::vector<WsMessage> ws_received(const std::string& path) const;
    size_t ws_open(const std::string& path) const;
    bool ws_wait_open(const std::string& path, size_t count, int timeout_ms) const;
    bool ws_wait_received(const std::string& path, size_t count, int timeout_ms) const;
    // Closes every socket on the path from the lobby's side.
    void ws_close(const std::string& path);

    // The spectating routes, which every watchable room's match is fed to.
    WatchRoutes& watch();

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

// The value of one query parameter of a request target ("code=...&key="),
// empty when absent.
std::string query_value(const std::string& target, const std::string& name);

} // namespace zktest
