// The lobby WebSocket on Boost.Beast: one thread of its own runs the
// connection (resolve, connect, TLS, upgrade, then reading, the queued
// writes and the keep-alive word), so the owner's calls never wait on the
// network.
#include "platform/http/http.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <deque>
#include <mutex>

namespace zknet::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using std::chrono::steady_clock;

// Kept here so that both files share the one trust setting.
std::string trusted_certificate_file();

// The owner's threads and the socket's thread share this. `lock` guards both queues, queued_bytes,
// state, status and error; url and receive_limit are set before the thread starts and don't change
// afterwards, so they are read without it.
struct Socket::Impl {
    std::string url;
    mutable std::mutex lock;
    std::deque<Message> send_queue;
    std::deque<Message> receive_queue;
    uint64_t queued_bytes = 0;
    // 0 while connecting, 1 once upgraded, 2 when over. It moves upwards: upgraded() turns 0 into
    // 1, and nothing leaves 2.
    int state = 0;
    int status = 0;
    std::string error;
    std::atomic<bool> stop{false};
    std::chrono::milliseconds receive_limit{45000};
    net::io_context io;
    std::thread thread;

    // The first reason wins; a close by the owner leaves it empty for good.
    void fail(const std::string& reason)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (state != 2 && error.empty())
            error = reason;
        state = 2;
    }

    void run();
};

namespace {

// Given afresh to the connect, the TLS handshake and the upgrade, so a TLS connection may take up
// to 24 seconds once its name is resolved.
constexpr auto CONNECT_TIME = std::chrono::seconds(8);
constexpr auto TICK = std::chrono::milliseconds(100);
constexpr auto PING_EVERY = std::chrono::seconds(15);

// One connection, plain or over TLS; everything runs on the socket's thread.
template <class Stream>
class Connection {
public:
    // Holds plain references, and its handlers capture `this`, so the stream and this object must
    // both stay alive until io.run() has returned.
    Connection(Socket::Impl& impl, Stream& ws, std::string host, uint16_t port, std::string target)
        : impl(impl), ws(ws), resolver(impl.io), timer(impl.io), host(std::move(host)), port(port),
          target(std::move(target))
    {
    }

    void start()
    {
        resolver.async_resolve(host, std::to_string(port),
            [this](beast::error_code e, tcp::resolver::results_type found) { resolved(e, found); });
        arm_timer();
    }

    void kick()
    {
        // A stream takes one write at a time. The write's handler clears the flag and calls kick()
        // again, so a full queue drains without waiting for ticks; before the upgrade, queued
        // messages just wait.
        if (!open || writing || closing)
            return;
        Socket::Message next;
        // The keep-alive word goes ahead of the queue, so at most the write in flight delays it.
        // Being a flag and not a count, several that fall due meanwhile become one.
        if (ping_due) {
            ping_due = false;
            next.text = "ping";
        } else {
            std::lock_guard<std::mutex> hold(impl.lock);
            if (impl.send_queue.empty())
                return;
            next = std::move(impl.send_queue.front());
            impl.send_queue.pop_front();
        }
        writing = true;
        // A member and not a local, because async_write keeps a view of these bytes until its
        // handler runs.
        outgoing = std::move(next.text);
        ws.binary(next.binary);
        ws.async_write(net::buffer(outgoing), [this](beast::error_code e, size_t) {
            writing = false;
            if (e)
                return end("the connection ended");
            kick();
        });
    }

private:
    Socket::Impl& impl;
    Stream& ws;
    tcp::resolver resolver;
    net::steady_timer timer;
    std::string host;
    uint16_t port;
    std::string target;
    websocket::response_type response;
    beast::flat_buffer incoming;
    std::string outgoing;
    bool open = false;
    bool writing = false;
    bool closing = false;
    bool ended = false;
    bool ping_due = false;
    steady_clock::time_point ping_at;
    steady_clock::time_point heard_at;

    bool stopped() const { return impl.stop.load() || quitting.load(); }

    void end(const std::string& reason)
    {
        // One cause can fail several handlers, since closing the socket also aborts a pending read
        // and write; the first call does the work and gives the reason.
        if (ended)
            return;
        ended = true;
        // A read that breaks because the owner is closing the socket would bring a reason of its
        // own; the stop flag blanks it.
        impl.fail(impl.stop.load() ? std::string() : reason);
        timer.cancel();
        resolver.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
        // Timers inside the stream (the upgrade's time limit) would keep the
        // thread waiting for nothing.
        impl.io.stop();
    }

    void resolved(beast::error_code e, const tcp::resolver::results_type& found)
    {
        if (stopped())
            return end("");
        if (e)
            return end("couldn't reach the online service");
        beast::get_lowest_layer(ws).expires_after(CONNECT_TIME);
        beast::get_lowest_layer(ws).async_connect(found,
            [this](beast::error_code e2, const tcp::endpoint&) { connected(e2); });
    }

    void connected(beast::error_code e)
    {
        if (stopped())
            return end("");
        if (e)
            return end("couldn't reach the online service");
        secure_then_upgrade();
    }

    void secure_then_upgrade();

    void upgrade()
    {
        // The deadline left from the connect or the TLS handshake would cut the open connection
        // later, so it is lifted before the WebSocket's own timeouts take over.
        beast::get_lowest_layer(ws).expires_never();
        websocket::stream_base::timeout limits{};
        // This limit covers the closing handshake as well, so a peer that doesn't answer the close
        // can't hold the destructor's join for good.
        limits.handshake_timeout = CONNECT_TIME;
        // Silence is judged by tick() from heard_at instead.
        limits.idle_timeout = websocket::stream_base::none();
        limits.keep_alive_pings = false;
        ws.set_option(limits);
        // Our own limit, checked piece by piece, trips first.
        ws.read_message_max(2 * Socket::MAX_MESSAGE);
        // A colon in the host means an IPv6 address, which needs brackets to stand apart from the
        // port: "::1" with port 8443 becomes "[::1]:8443".
        std::string host_header = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        host_header += ":" + std::to_string(port);
        ws.async_handshake(response, host_header, target, [this](beast::error_code e) { upgraded(e); });
    }

    void upgraded(beast::error_code e)
    {
        if (stopped())
            return end("");
        int code = response.result_int();
        if (code != 0) {
            // Stored before the outcome is judged, so the owner can read a refusal's code, such as
            // 403, beside the error text.
            std::lock_guard<std::mutex> hold(impl.lock);
            impl.status = code;
        }
        if (code != 0 && code != 101)
            return end("the lobby didn't take the WebSocket (" + std::to_string(code) + ")");
        if (e)
            return end(code == 101 ? "the WebSocket couldn't start" : "couldn't reach the online service");
        {
            std::lock_guard<std::mutex> hold(impl.lock);
            if (impl.state == 0)
                impl.state = 1;
        }
        open = true;
        ping_at = steady_clock::now();
        heard_at = ping_at;
        read_next();
        kick();
    }

    // Pieces of up to 64 KiB, joined into whole messages; one that grows
    // beyond its limit ends the connection at once.
    void read_next()
    {
        ws.async_read_some(incoming.prepare(65536), [this](beast::error_code e, size_t n) {
            if (e)
                return end("the connection ended");
            heard_at = steady_clock::now();
            incoming.commit(n);
            // The size is that of the pieces joined so far, so an endless message is cut off
            // before its last piece. Exactly MAX_MESSAGE bytes still pass.
            if (incoming.size() > Socket::MAX_MESSAGE)
                return end("the connection ended");
            if (!ws.is_message_done())
                return read_next();
            bool binary = ws.got_binary();
            std::string text = beast::buffers_to_string(incoming.data());
            incoming.consume(incoming.size());
            // The keep-alive words are the socket's own business.
            if (binary || (text != "ping" && text != "pong")) {
                std::lock_guard<std::mutex> hold(impl.lock);
                // A message that would break the count or the byte limit is dropped, and reading
                // goes on.
                if (impl.receive_queue.size() < Socket::MAX_RECEIVE_QUEUE
                    && impl.queued_bytes + text.size() <= Socket::MAX_QUEUED_BYTES) {
                    impl.queued_bytes += text.size();
                    impl.receive_queue.push_back(Socket::Message{std::move(text), binary});
                }
            }
            read_next();
        });
    }

    void arm_timer()
    {
        timer.expires_after(TICK);
        // A cancelled wait comes with an error; `ended` catches one that had already fired when
        // end() cancelled it.
        timer.async_wait([this](beast::error_code e) {
            if (e || ended)
                return;
            tick();
        });
    }

    // At least every 100 ms: notice a stop or the shutdown, and keep the
    // connection alive with the lobby's keep-alive word.
    void tick()
    {
        if (stopped()) {
            // Before the upgrade there is no WebSocket to close, so the connection is just
            // dropped. Afterwards `closing` makes sure the close starts once, while the ticks go
            // on until it completes.
            if (!open)
                return end("");
            if (!closing) {
                closing = true;
                ws.async_close(websocket::close_code::normal, [this](beast::error_code) { end(""); });
            }
            arm_timer();
            return;
        }
        if (open && steady_clock::now() - heard_at > impl.receive_limit)
            return end("the connection ended");
        // Counted from now and not from the moment it was due, so a late tick doesn't bring a
        // burst of pings.
        if (open && steady_clock::now() - ping_at > PING_EVERY) {
            ping_at = steady_clock::now();
            ping_due = true;
        }
        kick();
        arm_timer();
    }
};

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

template <>
void Connection<PlainStream>::secure_then_upgrade()
{
    upgrade();
}

template <>
void Connection<TlsStream>::secure_then_upgrade()
{
    SSL* ssl = ws.next_layer().native_handle();
    // The certificate must name the host: its DNS name, or the IP address
    // when the URL gives one.
    boost::system::error_code parse_error;
    // Parsed just to tell an address from a name. The server name sent in the handshake may not be
    // an IP address, so that branch leaves it out.
    net::ip::make_address(host, parse_error);
    if (parse_error) {
        SSL_set_tlsext_host_name(ssl, host.c_str());
        SSL_set1_host(ssl, host.c_str());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
    }
    // Without this a client handshake would succeed even when the chain or the host check fails.
    ws.next_layer().set_verify_mode(net::ssl::verify_peer);
    beast::get_lowest_layer(ws).expires_after(CONNECT_TIME);
    ws.next_layer().async_handshake(net::ssl::stream_base::client, [this](beast::error_code e) {
        if (stopped())
            return end("");
        if (e)
            return end("couldn't reach the online service");
        upgrade();
    });
}

} // namespace

void Socket::Impl::run()
{
    // Counts this thread in in_flight on whichever way run() is left, the early returns and
    // exceptions included.
    struct Count {
        Count() { in_flight.fetch_add(1); }
        ~Count() { in_flight.fetch_sub(1); }
    } count;

    std::string host;
    std::string target;
    uint16_t port = 0;
    bool secure = false;
    if (quitting.load() || !crack_url(url, host, port, secure, target)) {
        fail("a bad address for the online service");
        return;
    }
    if (stop.load()) {
        fail("");
        return;
    }
    try {
        if (secure) {
            // Declared before the stream that uses it, and the connection after both, so they are
            // destroyed in the reverse order.
            net::ssl::context tls(net::ssl::context::tls_client);
            std::string trust = trusted_certificate_file();
            if (trust.empty())
                tls.set_default_verify_paths();
            else
                tls.load_verify_file(trust);
            TlsStream ws(io, tls);
            Connection<TlsStream> connection(*this, ws, host, port, target);
            connection.start();
            io.run();
        } else {
            PlainStream ws(io);
            Connection<PlainStream> connection(*this, ws, host, port, target);
            connection.start();
            io.run();
        }
    } catch (const std::exception&) {
        // A trust file that can't be read, or memory running out.
        fail("Windows' HTTP couldn't start");
    }
    // Does nothing when end() has already recorded an outcome, because state is 2 by then.
    fail("the connection ended");
}

Socket::Socket(const std::string& url, std::chrono::milliseconds receive_limit) : impl(std::make_unique<Impl>())
{
    // Both fields are set before the thread exists. Its raw pointer stays valid because the
    // destructor joins before impl is freed.
    impl->url = url;
    impl->receive_limit = receive_limit;
    impl->thread = std::thread([impl = impl.get()] { impl->run(); });
}

Socket::~Socket()
{
    // The socket's tick sees the flag within 100 ms: a connection still
    // being made is broken off, an open one is closed with status 1000.
    impl->stop.store(true);
    impl->thread.join();
}

void Socket::send(std::string text, bool binary)
{
    // The socket's tick sends it within 100 ms.
    std::lock_guard<std::mutex> hold(impl->lock);
    // Dropped without a sign to the caller. While still connecting, messages are kept and go out
    // after the upgrade.
    if (impl->state == 2 || impl->send_queue.size() >= MAX_SEND_QUEUE)
        return;
    impl->send_queue.push_back(Message{std::move(text), binary});
}

bool Socket::take(Message& out)
{
    // Doesn't look at state, so messages that arrived before the end can still be taken after it.
    std::lock_guard<std::mutex> hold(impl->lock);
    if (impl->receive_queue.empty())
        return false;
    Message& first = impl->receive_queue.front();
    // The size is read before the text is moved out, and the minimum keeps the unsigned total from
    // wrapping below zero.
    impl->queued_bytes -= std::min<uint64_t>(impl->queued_bytes, first.text.size());
    out = std::move(first);
    impl->receive_queue.pop_front();
    return true;
}

int Socket::state() const
{
    std::lock_guard<std::mutex> hold(impl->lock);
    return impl->state;
}

std::string Socket::error() const
{
    std::lock_guard<std::mutex> hold(impl->lock);
    return impl->error;
}

int Socket::status() const
{
    std::lock_guard<std::mutex> hold(impl->lock);
    return impl->status;
}

} // namespace zknet::http
