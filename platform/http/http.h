// HTTP and WebSocket client of the online code: blocking requests on libcurl
// and a WebSocket with its own thread on Boost.Beast over OpenSSL.
//
// Every request blocks the thread that asks, so callers run them on worker
// threads. Certificates and host names are checked, redirects are never
// followed, and no call raises a signal or throws to its caller: what went
// wrong comes back as a text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace zknet::http {

// The result of one request. A non-empty error always goes with status 0;
// a reply the server did send (404, 500, ...) has an empty error.
struct Reply {
    int status = 0;
    std::string body;
    std::string error;
};

// Set by the shell at shutdown: requests made afterwards answer "quitting"
// at once, bodies being read stop at their next piece, WebSockets end.
extern std::atomic<bool> quitting;
// Requests, kept-connection requests and WebSocket threads under way; the
// shell waits a bounded time for it to fall at shutdown.
extern std::atomic<int> in_flight;

// Certificates to trust in place of the system's store (a PEM file); empty
// for the system's. A lobby with a private certificate, and the tests'
// lobby, are reached this way with every check still on.
void set_trusted_certificates(const std::string& pem_file);

// Splits an absolute http or https URL: the host (an IPv6 address without
// its brackets), the port (the URL's own, else the scheme's), whether it is
// https, and the request target (path and query, "/" when there is none).
// False for another scheme, no host, a host over 255 bytes or a target over
// 2,047 bytes.
bool crack_url(const std::string& url, std::string& host, uint16_t& port, bool& secure, std::string& path);

// One request with its own connection. The body goes out as it is with
// "Content-Type: application/json" (whatever the method); the reply's body
// is cut before a piece that would take it beyond max_bytes.
Reply request(const std::string& method, const std::string& url, const std::string& body, int timeout_ms,
    uint64_t max_bytes);

// Takes one piece of a streamed body; false ends the transfer.
using Sink = std::function<bool(const char* data, size_t size)>;

// A GET whose body goes piece by piece to `sink` and is never kept, for a
// reply that may never end: only the sink decides what it holds. Resolving,
// connecting and sending are bounded by timeout_ms, each silence while
// receiving by receive_timeout_ms; the whole is not bounded.
Reply stream(const std::string& url, int timeout_ms, int receive_timeout_ms, const Sink& sink);

// A kept connection for a worker that sends many small requests to one
// host: the connection is reused while host and port stay the same. One
// request at a time; its release may block, so owners let go of it off the
// main thread.
class Client {
public:
    static constexpr uint64_t MAX_BYTES = 4096;

    struct State;

    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The time-outs of the request that opens the connection hold for the
    // Client's whole life.
    Reply request(const std::string& method, const std::string& url, const std::string& body, int timeout_ms);

private:
    std::unique_ptr<State> state;
};

// A WebSocket to the lobby. It connects on a thread of its own at once; the
// owner queues messages, takes the received ones and reads the state, each a
// short section under the socket's lock. Whole messages both ways; a text
// "ping" goes out every 15 s and the texts "ping" and "pong" that arrive
// never reach the owner. It never reconnects.
class Socket {
public:
    struct Message {
        std::string text;
        bool binary = false;
    };
    struct Impl;

    static constexpr size_t MAX_SEND_QUEUE = 256;
    static constexpr size_t MAX_RECEIVE_QUEUE = 4096;
    static constexpr uint64_t MAX_QUEUED_BYTES = 16777216;
    static constexpr size_t MAX_MESSAGE = 1048576;

    // Nothing received for `receive_limit` ends the connection, as a
    // receive that times out does; the lobby answers the keep-alive word.
    explicit Socket(const std::string& url, std::chrono::milliseconds receive_limit = std::chrono::seconds(45));
    // Blocks until the socket's thread has ended: let go of the last
    // pointer off the main thread (let_go below).
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Dropped without a word once closed or with 256 messages waiting.
    void send(std::string text, bool binary);
    bool take(Message& out);
    // 0 connecting, 1 open, 2 closed; it only moves forward.
    int state() const;
    // Why it closed; empty while it is up and when its owner closed it.
    std::string error() const;
    // The status of the answer to the upgrade request (101 when taken), 0
    // until it came.
    int status() const;

private:
    std::unique_ptr<Impl> impl;
};

// Hands the last reference to a thread whose only work is to let it go, so
// that a destructor that blocks (a Socket, a Client) runs off the caller's
// thread.
template <class T>
void let_go(std::shared_ptr<T>&& object)
{
    if (!object)
        return;
    std::thread([held = std::move(object)]() mutable { held.reset(); }).detach();
}

} // namespace zknet::http
