// The test lobby's transport: one io thread serves every connection
// asynchronously, hands each request to a script or to the service, holds
// long polls and carries the WebSockets.
#include "tests/support/lobby/lobby.h"

#include "tests/support/lobby/service.h"

#include "tests/support/files.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace zktest {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace {

// A fresh key and a self-signed certificate naming this machine, as PEM.
void make_certificate(std::string& cert_pem, std::string& key_pem)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert)
        throw std::runtime_error("test lobby: no key");
    // The stored value 2 means X.509 version 3, which the extensions below require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago until a day from now, which leaves room for small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer and subject are the same name, and the key signs its own certificate, so a client has
    // to be given this certificate as its trust root.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    const char* extensions[][2] = {
        {"subjectAltName", "DNS:localhost,IP:127.0.0.1,IP:::1"},
        {"basicConstraints", "critical,CA:TRUE"},
        {"keyUsage", "critical,digitalSignature,keyCertSign"},
    };
    // The extensions must be added before X509_sign, because the signature covers them.
    for (auto& e : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, OBJ_txt2nid(e[0]), e[1]);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, cert);
    char* data = nullptr;
    // data points into the BIO's own memory, so the text is copied out before the BIO is freed.
    long n = BIO_get_mem_data(out, &data);
    cert_pem.assign(data, size_t(n));
    BIO_free(out);
    out = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    n = BIO_get_mem_data(out, &data);
    key_pem.assign(data, size_t(n));
    BIO_free(out);
    X509_free(cert);
    EVP_PKEY_free(key);
}

std::string path_of(const std::string& target)
{
    // Without a question mark find gives npos and the whole target is kept; "/a?b=1" becomes "/a".
    return target.substr(0, target.find('?'));
}

} // namespace

// A handle that hides the session's stream type, so plain and TLS sockets can share one table. The
// callbacks hold the session weakly and do nothing once it is gone.
struct WsPeer {
    std::function<void(std::string, bool, int)> send;
    std::function<void()> close;
    std::string room;  // the service's room socket: the room it belongs to
};

// How often a held request asks again whether its answer has come.
constexpr auto HOLD_STEP = std::chrono::milliseconds(20);

// State shared by the test's threads and the io thread. The lock guards the handlers, the logs,
// the socket tables and the two counters; tls, cert_file and port are set before the io thread
// starts and then only read.
struct Lobby::Impl {
    bool tls;
    TempDir dir;
    std::string cert_file;
    // Declared before the io context: sessions that its pending handlers
    // still hold take themselves out of these maps when it goes.
    mutable std::mutex lock;
    // Notified after a request is logged and after a socket opens, fails or delivers a message.
    // The const wait functions use it together with the lock, hence mutable.
    mutable std::condition_variable changed;
    std::map<std::string, Handler> handlers;
    std::vector<Received> log;
    std::map<std::string, int> ws_paths;
    std::map<std::string, std::vector<WsMessage>> ws_log;
    std::map<std::string, std::map<int, WsPeer>> ws_peers;
    int next_peer = 0;
    int next_connection = 0;
    LobbyService service;
    net::io_context io;
    net::ssl::context tls_context{net::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    uint16_t port = 0;
    std::thread thread;


    void accept_next();
    // Logs the request, then lets a scripted handler answer before the service, with 404 as the
    // last resort. The handler is copied out and called without the lock, so it may itself call
    // Lobby functions that take it.
    Answer answer_for(const Received& r)
    {
        Handler h;
        {
            std::lock_guard<std::mutex> hold(lock);
            log.push_back(r);
            auto it = handlers.find(r.method + " " + r.path);
            if (it != handlers.end())
                h = it->second;
        }
        // Waiters wake before the handler runs, so a successful wait_for means the request
        // arrived, not that it was answered.
        changed.notify_all();
        if (h)
            return h(r);
        if (std::optional<Answer> served = service.handle(r))
            return *served;
        return Answer{404, "{\"error\":\"not scripted\"}"};
    }

    // Sends on the service's sockets of a room; true when one was open.
    bool send_to_room(const std::string& room, const std::string& text)
    {
        // The matching peers are copied under the lock and sent to after it is released. True
        // means a socket was registered for the room; the send is only queued by then.
        std::vector<WsPeer> peers;
        {
            std::lock_guard<std::mutex> hold(lock);
            for (auto& [id, peer] : ws_peers["/v1/room/ws"])
                if (peer.room == room)
                    peers.push_back(peer);
        }
        for (auto& peer : peers)
            peer.send(text, false, 1);
        return !peers.empty();
    }
};

namespace {

// One accepted WebSocket. Pending handlers hold a shared pointer to the session, so it lives as
// long as a read, write or timer is outstanding. A non-empty room marks one of the service's room
// sockets, and a route supplies replies and pushes of its own.
template <class Stream>
class WsSession : public std::enable_shared_from_this<WsSession<Stream>> {
public:
    WsSession(Lobby::Impl& lobby, Stream&& stream, std::string path, std::string room = std::string(),
              std::shared_ptr<Lobby::SocketRoute> route = nullptr)
        : lobby(lobby), ws(std::move(stream)), path(std::move(path)), room(std::move(room)), route(std::move(route)),
          timer(ws.get_executor())
    {
    }

    void start(http::request<http::string_body> request)
    {
        auto self = this->shared_from_this();
        // A message over 8 MiB fails the read, which ends the session.
        ws.read_message_max(8 << 20);
        ws.async_accept(request, [self](beast::error_code e) {
            if (e)
                return;
            {
                std::lock_guard<std::mutex> hold(self->lobby.lock);
                self->id = self->lobby.next_peer++;
                // The peer table must not own the session: a shared pointer here would keep it
                // alive until its entry goes, and its own destructor is one of the places that
                // removes the entry.
                std::weak_ptr<WsSession> weak = self;
                WsPeer peer;
                peer.send = [weak](std::string text, bool binary, int fragments) {
                    if (auto s = weak.lock())
                        s->queue(std::move(text), binary, fragments);
                };
                peer.close = [weak] {
                    if (auto s = weak.lock())
                        s->close_now();
                };
                peer.room = self->room;
                self->lobby.ws_peers[self->path][self->id] = peer;
            }
            self->lobby.changed.notify_all();
            // Runs after the lock is released, because the service's send callback goes through
            // send_to_room, which takes the same lock. The peer is already registered, so a send
            // from here can reach it.
            if (!self->room.empty())
                self->lobby.service.socket_opened(self->room);
            self->read();
            if (self->route && self->route->next)
                self->pump();
        });
    }

    // Covers sessions that end without a failed read, such as those dropped with the io context.
    // After gone() the erase finds nothing, and a session that was never accepted still has id -1,
    // which matches no peer.
    ~WsSession()
    {
        std::lock_guard<std::mutex> hold(lobby.lock);
        auto it = lobby.ws_peers.find(path);
        if (it != lobby.ws_peers.end())
            it->second.erase(id);
    }

private:
    struct Out {
        std::string text;
        bool binary;
        int fragments;
    };

    Lobby::Impl& lobby;
    websocket::stream<Stream> ws;
    std::string path;
    std::string room;
    std::shared_ptr<Lobby::SocketRoute> route;
    net::steady_timer timer;
    bool closing = false;
    int id = -1;
    beast::flat_buffer buffer;
    // The front message stays here until its last piece is written, because the pending write
    // points into its text. Adding at the back of a deque leaves that reference valid.
    std::deque<Out> out;
    bool writing = false;
    size_t piece_at = 0;
    int piece = 0;

    // Takes the peer out as soon as reading fails, so ws_open stops counting it even if another
    // handler still keeps the object alive.
    void gone()
    {
        std::lock_guard<std::mutex> hold(lobby.lock);
        auto it = lobby.ws_peers.find(path);
        if (it != lobby.ws_peers.end())
            it->second.erase(id);
    }

    void read()
    {
        auto self = this->shared_from_this();
        ws.async_read(buffer, [self](beast::error_code e, size_t) {
            // A normal close by the client also arrives here as an error. Setting closing and
            // cancelling the timer ends the pump, and with no new read started the session can be
            // released.
            if (e) {
                self->closing = true;
                self->timer.cancel();
                self->gone();
                self->lobby.changed.notify_all();
                return;
            }
            std::string text = beast::buffers_to_string(self->buffer.data());
            bool binary = self->ws.got_binary();
            {
                std::lock_guard<std::mutex> hold(self->lobby.lock);
                self->lobby.ws_log[self->path].push_back(Lobby::WsMessage{text, binary});
            }
            // The service answers the client's keep-alive word.
            if (!self->room.empty() && !binary && text == "ping")
                self->queue("pong", false, 1);
            // The route's replies are queued in the order given, each as a single frame. It is
            // called without the lock held.
            if (self->route && self->route->on_message)
                for (Lobby::WsMessage& m : self->route->on_message(Lobby::WsMessage{text, binary}))
                    self->queue(std::move(m.text), m.binary, 1);
            // The text was copied out above; without this the next message would be appended to
            // the old one.
            self->buffer.consume(self->buffer.size());
            self->lobby.changed.notify_all();
            self->read();
        });
    }

    // May be called from any thread: the work is posted to the executor, so out and the write
    // state are touched only on the io thread. A fragment count below 1 becomes 1.
    void queue(std::string text, bool binary, int fragments)
    {
        auto self = this->shared_from_this();
        net::post(ws.get_executor(), [self, text = std::move(text), binary, fragments]() mutable {
            self->out.push_back(Out{std::move(text), binary, fragments < 1 ? 1 : fragments});
            self->write_next();
        });
    }

    void write_next()
    {
        // Only one write may be outstanding on the stream. A message queued meanwhile waits for
        // the completion handler, which calls this again.
        if (writing || out.empty())
            return;
        writing = true;
        Out& o = out.front();
        ws.binary(o.binary);
        size_t n = o.text.size();
        // Rounds up so the pieces cover the text: 10 bytes in 3 fragments go as 4, 4 and 2.
        size_t each = (n + size_t(o.fragments) - 1) / size_t(o.fragments);
        if (each == 0)
            each = n;
        size_t from = piece_at;
        size_t length = std::min(each, n - from);
        // Also ends the message when the bytes run out early: 4 bytes in 3 fragments go as 2 and
        // 2, so only two frames are sent. An empty text goes as one empty final frame.
        bool last = piece + 1 >= o.fragments || from + length >= n;
        auto self = this->shared_from_this();
        ws.async_write_some(last, net::buffer(o.text.data() + from, length), [self, last, length](beast::error_code e, size_t) {
            self->writing = false;
            if (e)
                return;
            if (last) {
                self->out.pop_front();
                self->piece_at = 0;
                self->piece = 0;
            } else {
                self->piece_at += length;
                ++self->piece;
            }
            self->write_next();
        });
    }

    // The service's own pushes, asked for every HOLD_STEP.
    void pump()
    {
        if (closing)
            return;
        std::optional<std::vector<Lobby::WsMessage>> more = route->next();
        // No value means the route is finished and the socket should close; an empty list only
        // means there is nothing to send yet.
        if (!more) {
            closing = true;
            close_now();
            return;
        }
        for (Lobby::WsMessage& m : *more)
            queue(std::move(m.text), m.binary, 1);
        auto self = this->shared_from_this();
        timer.expires_after(HOLD_STEP);
        // A failed read cancels this timer, and the error ends the loop. If the timer had already
        // expired, the closing test at the top stops it instead.
        timer.async_wait([self](beast::error_code e) {
            if (!e)
                self->pump();
        });
    }

    void close_now()
    {
        auto self = this->shared_from_this();
        // Posted because ws_close calls this from the test's thread. The result of the close is
        // ignored, since the pending read fails and removes the peer.
        net::post(ws.get_executor(), [self] {
            self->ws.async_close(websocket::close_code::normal, [self](beast::error_code) {});
        });
    }
};

// One HTTP connection, serving one request at a time: read, take, respond, write, then read again
// while the connection is kept alive. That order lets parser, response and timer be single
// members. On an accepted upgrade the stream moves into a WsSession and this object ends.
template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    HttpSession(Lobby::Impl& lobby, Stream&& stream) : lobby(lobby), stream(std::move(stream)), timer(lobby.io)
    {
        std::lock_guard<std::mutex> hold(lobby.lock);
        // Every request on this connection is logged with this number, so a test can tell a reused
        // connection from a new one.
        connection = lobby.next_connection++;
    }

    void read()
    {
        auto self = this->shared_from_this();
        // A parser handles a single message, so each request gets a new one. The buffer is kept,
        // as it may already hold the start of the next request.
        parser.emplace();
        parser->body_limit(16 << 20);
        http::async_read(stream, buffer, *parser, [self](beast::error_code e, size_t) {
            if (e)
                return;
            self->take(self->parser->release());
        });
    }

private:
    Lobby::Impl& lobby;
    Stream stream;
    net::steady_timer timer;
    int connection = 0;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    http::response<http::string_body> response;
    std::string streamed;
    std::function<std::optional<std::string>()> stream_next;

    // An upgrade is offered first to the scripted paths, then to the watch routes, then to the
    // service's rooms, and the first to accept takes the stream. Other requests are copied into a
    // Received and answered.
    void take(http::request<http::string_body> request)
    {
        std::string target(request.target());
        std::string path = path_of(target);
        if (websocket::is_upgrade(request)) {
            // -1 means the path is not scripted, 0 means accept, and another value is the HTTP
            // status to refuse with. Only -1 lets the service be asked.
            int refuse = -1;
            {
                std::lock_guard<std::mutex> hold(lobby.lock);
                auto it = lobby.ws_paths.find(path);
                if (it != lobby.ws_paths.end())
                    refuse = it->second;
                // Upgrades are logged before the decision, so wait_for and received see refused
                // ones too.
                lobby.log.push_back(Lobby::Received{"GET", target, path, "", "", connection});
            }
            lobby.changed.notify_all();
            if (refuse == 0) {
                // The TCP stream's own timeout is switched off before the move, since an open
                // socket may stay idle for long.
                beast::get_lowest_layer(stream).expires_never();
                std::make_shared<WsSession<Stream>>(lobby, std::move(stream), path)->start(std::move(request));
                return;
            }
            std::string room;
            int refused = 0;
            if (refuse < 0) {
                std::optional<Lobby::SocketRoute> route = lobby.service.watch.socket(target, refused);
                if (route) {
                    beast::get_lowest_layer(stream).expires_never();
                    std::make_shared<WsSession<Stream>>(lobby, std::move(stream), path, std::string(),
                                                        std::make_shared<Lobby::SocketRoute>(std::move(*route)))
                        ->start(std::move(request));
                    return;
                }
                // A status set here ends the search; when refused is still 0 the routes don't
                // claim the target and the room service is asked next.
                if (refused != 0) {
                    respond(request, Lobby::Answer{refused, "{\"error\":\"refused\"}"});
                    return;
                }
            }
            if (refuse < 0 && lobby.service.upgrade(target, room, refused)) {
                beast::get_lowest_layer(stream).expires_never();
                std::make_shared<WsSession<Stream>>(lobby, std::move(stream), path, room)->start(std::move(request));
                return;
            }
            if (refuse < 0 && refused != 0) {
                respond(request, Lobby::Answer{refused, "{\"error\":\"no_room\"}"});
                return;
            }
            respond(request, Lobby::Answer{refuse < 0 ? 404 : refuse, "{\"error\":\"no websocket here\"}"});
            return;
        }
        Lobby::Received r;
        r.method = std::string(request.method_string());
        r.target = target;
        r.path = path;
        r.content_type = std::string(request[http::field::content_type]);
        r.body = request.body();
        r.connection = connection;
        // The handler runs on the io thread, so one that blocks holds up every other connection as
        // well. Use delay_ms or wait to postpone a reply instead.
        respond(request, lobby.answer_for(r));
    }

    // A long poll asks again every HOLD_STEP until its answer comes or its
    // time is up, then answers with what it has.
    void hold(unsigned version, bool keep_alive, Lobby::Answer answer, std::chrono::steady_clock::time_point until)
    {
        // Asked before the clock is checked, so even a wait_ms of 0 gives the answer one chance to
        // be ready.
        if (std::optional<Lobby::Answer> now = answer.wait()) {
            write(version, keep_alive, std::move(*now));
            return;
        }
        if (std::chrono::steady_clock::now() >= until) {
            // Time is up: the answer's own status and body are sent in place of a waited result.
            answer.wait = nullptr;
            write(version, keep_alive, std::move(answer));
            return;
        }
        auto self = this->shared_from_this();
        timer.expires_after(HOLD_STEP);
        timer.async_wait([self, version, keep_alive, answer = std::move(answer), until](beast::error_code) mutable {
            self->hold(version, keep_alive, std::move(answer), until);
        });
    }

    void respond(const http::request<http::string_body>& request, Lobby::Answer answer)
    {
        if (answer.wait) {
            // The deadline is fixed once and handed on unchanged, so the repeated steps don't
            // extend it.
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer.wait_ms);
            hold(request.version(), request.keep_alive(), std::move(answer), until);
            return;
        }
        write(request.version(), request.keep_alive(), std::move(answer));
    }

    // A reply that never ends by itself: no length, the body runs until
    // the connection closes, pieces sent as the answer gives them.
    void write_stream(Lobby::Answer answer)
    {
        // Written by hand because the reply carries no length. The text is kept in a member, since
        // the asynchronous write reads from it until it completes.
        streamed = "HTTP/1.1 " + std::to_string(answer.status) +
            " OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        stream_next = std::move(answer.stream);
        send_streamed();
    }

    void send_streamed()
    {
        auto self = this->shared_from_this();
        net::async_write(stream, net::buffer(streamed), [self](beast::error_code e, size_t) {
            if (e)
                return;
            self->pump_stream();
        });
    }

    void pump_stream()
    {
        // No value ends the body, an empty string means nothing yet and is asked again after
        // HOLD_STEP, and other text is sent at once. The next piece is requested only after the
        // previous write has finished.
        std::optional<std::string> next = stream_next();
        if (!next) {
            // Closing the connection is what marks the end of the body. Errors are ignored because
            // the client may have left already.
            beast::error_code ignored;
            beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(stream).socket().close(ignored);
            return;
        }
        auto self = this->shared_from_this();
        if (!next->empty()) {
            streamed = std::move(*next);
            send_streamed();
            return;
        }
        timer.expires_after(HOLD_STEP);
        timer.async_wait([self](beast::error_code) { self->pump_stream(); });
    }

    void write(unsigned version, bool keep_alive, Lobby::Answer answer)
    {
        if (answer.stream) {
            beast::get_lowest_layer(stream).expires_never();
            write_stream(std::move(answer));
            return;
        }
        // A member, because the asynchronous write needs it to stay alive. Starting from an empty
        // response keeps a Location header of the previous reply out of this one.
        response = {};
        response.version(version);
        response.result(unsigned(answer.status));
        response.set(http::field::content_type, "application/json");
        if (!answer.location.empty())
            response.set(http::field::location, answer.location);
        response.keep_alive(keep_alive);
        response.body() = std::move(answer.body);
        // Sets the length header from the body, so it has to come after the body is in place.
        response.prepare_payload();
        auto self = this->shared_from_this();
        // Replies without a delay take the same path, with a timer that expires at once.
        timer.expires_after(std::chrono::milliseconds(answer.delay_ms));
        timer.async_wait([self](beast::error_code) {
            http::async_write(self->stream, self->response, [self](beast::error_code e, size_t) {
                if (e)
                    return;
                // The next request is read only after this reply is fully written. Otherwise just
                // the sending side is shut, which tells the client that no more will come.
                if (self->response.keep_alive())
                    self->read();
                else
                    beast::get_lowest_layer(self->stream).socket().shutdown(tcp::socket::shutdown_send, e);
            });
        });
    }
};

} // namespace

void Lobby::Impl::accept_next()
{
    acceptor.async_accept([this](beast::error_code e, tcp::socket socket) {
        // Closing the acceptor in ~Lobby arrives here as an error and ends the accept loop.
        if (e)
            return;
        if (tls) {
            // The stream is held by a shared pointer during the handshake, since no session owns
            // it yet. A failed handshake drops only that connection.
            auto stream = std::make_shared<beast::ssl_stream<beast::tcp_stream>>(std::move(socket), tls_context);
            stream->async_handshake(net::ssl::stream_base::server, [this, stream](beast::error_code e2) {
                if (e2)
                    return;
                std::make_shared<HttpSession<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(*stream))->read();
            });
        } else {
            std::make_shared<HttpSession<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)))->read();
        }
        // Accepts the next client without waiting for the handshake, so a slow one doesn't keep
        // others out.
        accept_next();
    });
}

Lobby::Lobby(bool tls) : impl(std::make_unique<Impl>())
{
    impl->tls = tls;
    if (tls) {
        std::string cert;
        std::string key;
        make_certificate(cert, key);
        // The certificate is also written to the temporary folder, where certificate_file lets a
        // client load it; the private key stays in memory.
        impl->cert_file = impl->dir.file("lobby-cert.pem");
        write_text(impl->cert_file, cert);
        impl->tls_context.use_certificate_chain(net::buffer(cert));
        impl->tls_context.use_private_key(net::buffer(key), net::ssl::context::pem);
    }
    // Port 0 lets the system pick a free one, so several lobbies can run side by side. The number
    // is known only after bind and is read back below.
    tcp::endpoint at(net::ip::make_address("127.0.0.1"), 0);
    impl->acceptor.open(at.protocol());
    impl->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl->acceptor.bind(at);
    impl->acceptor.listen();
    impl->port = impl->acceptor.local_endpoint().port();
    // A plain pointer is enough, as the service is a member of the Impl it points to.
    impl->service.send = [i = impl.get()](const std::string& room, const std::string& text) {
        return i->send_to_room(room, text);
    };
    // An accept must be pending before the thread starts, because io.run() returns at once when
    // there is no work.
    impl->accept_next();
    impl->thread = std::thread([this] { impl->io.run(); });
}

Lobby::~Lobby()
{
    // The acceptor belongs to the io thread, so closing it is posted there. Stopping makes run()
    // return, and the join ensures that no handler is running when impl is destroyed.
    net::post(impl->io, [this] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        impl->io.stop();
    });
    impl->thread.join();
}

uint16_t Lobby::port() const { return impl->port; }

std::string Lobby::url() const
{
    return std::string(impl->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl->port);
}

// Keeps the http or https scheme of url(); it does not turn it into ws or wss. The path must begin
// with a slash.
std::string Lobby::ws_url(const std::string& path) const { return url() + path; }

// Empty when the lobby was made without TLS.
std::string Lobby::certificate_file() const { return impl->cert_file; }

// This and the following setters call the service directly on the caller's thread, without taking
// impl->lock.
void Lobby::turn_servers(std::vector<TurnServer> servers) { impl->service.turn_servers(std::move(servers)); }

void Lobby::country(const std::string& two_letters) { impl->service.country(two_letters); }

void Lobby::hold_polls_ms(int ms) { impl->service.hold_polls_ms(ms); }

void Lobby::rooms2_decide_after(int ms, const std::string& winner) { impl->service.rooms2.decide_after(ms, winner); }

void Lobby::rooms2_close(const std::string& code) { impl->service.rooms2.close(code); }

void Lobby::grant_persist(bool grant) { impl->service.grant_persist(grant); }

void Lobby::answer(const std::string& method, const std::string& path, Answer fixed)
{
    answer(method, path, [fixed](const Received&) { return fixed; });
}

void Lobby::answer(const std::string& method, const std::string& path, Handler handler)
{
    std::lock_guard<std::mutex> hold(impl->lock);
    // The key is method, space and path without the query, as answer_for builds it. A later script
    // for the same key replaces the earlier one.
    impl->handlers[method + " " + path] = std::move(handler);
}

void Lobby::answers(const std::string& method, const std::string& path, std::vector<Answer> in_turn)
{
    // answer_for copies the handler for each call, so list and counter are shared; a counter held
    // by value would start from 0 every time. The list must hold at least one answer, since the
    // index is limited to its size minus 1.
    auto list = std::make_shared<std::vector<Answer>>(std::move(in_turn));
    auto next = std::make_shared<size_t>(0);
    answer(method, path, [list, next](const Received&) {
        // Runs on the lobby's one thread.
        size_t i = std::min(*next, list->size() - 1);
        // The last answer repeats: with two answers the requests get the first, the second, and
        // then the second again.
        ++*next;
        return (*list)[i];
    });
}

std::vector<Lobby::Received> Lobby::received() const
{
    std::lock_guard<std::mutex> hold(impl->lock);
    // A copy made under the lock, so the caller's list doesn't change as more requests arrive.
    return impl->log;
}

std::vector<Lobby::Received> Lobby::received(const std::string& path) const
{
    std::lock_guard<std::mutex> hold(impl->lock);
    std::vector<Received> out;
    for (const Received& r : impl->log) {
        if (r.path == path)
            out.push_back(r);
    }
    return out;
}

bool Lobby::wait_for(const std::string& path, size_t count, int timeout_ms) const
{
    // Counts every matching request since the lobby started, not since this call, so a repeated
    // wait needs a higher count. Returns false when the time runs out first.
    std::unique_lock<std::mutex> hold(impl->lock);
    return impl->changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
        size_t n = 0;
        for (const Received& r : impl->log)
            n += r.path == path;
        return n >= count;
    });
}

void Lobby::websocket(const std::string& path, int refuse_status)
{
    std::lock_guard<std::mutex> hold(impl->lock);
    // A status of 0 accepts sockets on this path, another value refuses them with that status. A
    // path listed here is never offered to the service.
    impl->ws_paths[path] = refuse_status;
}

void Lobby::ws_send(const std::string& path, const std::string& text, bool binary, int fragments)
{
    std::vector<WsPeer> peers;
    {
        // Callbacks are copied under the lock and called after it, as in send_to_room. Sockets
        // that open later don't get the message.
        std::lock_guard<std::mutex> hold(impl->lock);
        for (auto& [id, peer] : impl->ws_peers[path])
            peers.push_back(peer);
    }
    for (auto& peer : peers)
        peer.send(text, binary, fragments);
}

std::vector<Lobby::WsMessage> Lobby::ws_received(const std::string& path) const
{
    std::lock_guard<std::mutex> hold(impl->lock);
    auto it = impl->ws_log.find(path);
    return it == impl->ws_log.end() ? std::vector<WsMessage>() : it->second;
}

size_t Lobby::ws_open(const std::string& path) const
{
    std::lock_guard<std::mutex> hold(impl->lock);
    auto it = impl->ws_peers.find(path);
    return it == impl->ws_peers.end() ? 0 : it->second.size();
}

bool Lobby::ws_wait_open(const std::string& path, size_t count, int timeout_ms) const
{
    // Counts sockets open at this moment. One that opened and closed again before the check no
    // longer counts.
    std::unique_lock<std::mutex> hold(impl->lock);
    return impl->changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
        auto it = impl->ws_peers.find(path);
        return it != impl->ws_peers.end() && it->second.size() >= count;
    });
}

bool Lobby::ws_wait_received(const std::string& path, size_t count, int timeout_ms) const
{
    // Counts all messages logged for the path over all its sockets, and those of closed sockets
    // still count.
    std::unique_lock<std::mutex> hold(impl->lock);
    return impl->changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
        auto it = impl->ws_log.find(path);
        return it != impl->ws_log.end() && it->second.size() >= count;
    });
}

WatchRoutes& Lobby::watch()
{
    // Hands out the service's own object, not a copy; the io thread asks the same object about
    // each unscripted upgrade.
    return impl->service.watch;
}

void Lobby::ws_close(const std::string& path)
{
    std::vector<WsPeer> peers;
    {
        std::lock_guard<std::mutex> hold(impl->lock);
        for (auto& [id, peer] : impl->ws_peers[path])
            peers.push_back(peer);
    }
    // Only asks for the close and returns at once. A peer leaves the table when its read ends, so
    // ws_open may still count it for a moment.
    for (auto& peer : peers)
        peer.close();
}

} // namespace zktest
