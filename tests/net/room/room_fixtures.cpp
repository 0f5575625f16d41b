// Loopback peers, a hand-moved clock and a real TURN server for the room
// link tests.
#include "tests/net/room/room_fixtures.h"
#include "net/addresses.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Gives the room link tests their other ends: plain UDP sockets, a scripted STUN or TURN side, and
// a child process running a real TURN server. Helpers that take a link either call its receive,
// where it handles answers and does timed work, or read its socket out of impl. FakeServer sits on
// a Peer and replies to the port the link had when the FakeServer was built. Waits here are real
// time, while the link follows the clock its test gave it. Coturn starts its server, probes it
// until it answers, and stops it on destruction.
extern char** environ;

namespace roomtest {

WinsockUse::WinsockUse()
{
    winsock::WSADATA data;
    winsock::WSAStartup(0x0202, &data);
}

WinsockUse::~WinsockUse()
{
    winsock::WSACleanup();
}

// Binding with port 0 lets the system pick a free port, and getsockname then reads back which one
// it was, so several peers can share one host address.
Peer::Peer(const std::string& host) : host_(host)
{
    sock = winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    winsock::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    winsock::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int length = sizeof a;
    winsock::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    winsock::u_long on = 1;
    winsock::ioctlsocket(sock, FIONBIO, &on);
    int buffer = 1 << 20;
    winsock::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
}

Peer::~Peer()
{
    if (sock != winsock::INVALID_SOCKET)
        winsock::closesocket(sock);
}

void Peer::send_to(const std::string& address, const Bytes& bytes) const
{
    sockaddr_storage to;
    int length = 0;
    if (zknet::parse_address(address, false, to, length))
        winsock::sendto(sock, reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), 0,
            reinterpret_cast<sockaddr*>(&to), length);
}

void Peer::send_to(const std::string& address, const std::string& text) const
{
    send_to(address, bytes_of(text));
}

// A timeout, a poll error and a failed read all come back as nothing, while an empty datagram
// comes back as empty Bytes. `from` is written only when a datagram was read.
std::optional<Bytes> Peer::next(int wait_ms, std::string* from)
{
    pollfd p = {sock, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0)
        return std::nullopt;
    uint8_t buffer[4096];
    sockaddr_storage sender = {};
    int length = sizeof sender;
    int n = winsock::recvfrom(sock, reinterpret_cast<char*>(buffer), sizeof buffer, 0,
        reinterpret_cast<sockaddr*>(&sender), &length);
    if (n < 0)
        return std::nullopt;
    if (from)
        *from = zknet::address_text(sender);
    return Bytes(buffer, buffer + n);
}

std::vector<Bytes> Peer::drain(int wait_ms)
{
    std::vector<Bytes> all;
    // Bounded: a link sends a few hundred datagrams at most in these tests.
    for (int i = 0; i < 4096; ++i) {
        auto d = next(wait_ms);
        if (!d)
            break;
        all.push_back(std::move(*d));
    }
    return all;
}

// Receive is called even when nothing arrived, so the link's timed work still runs. One call may
// pass over several unusable datagrams before it delivers one.
bool receive_after_arrival(zknet::RoomLink& link, Bytes& out, int wait_ms)
{
    pollfd p = {link.impl->sock, POLLIN, 0};
    ::poll(&p, 1, wait_ms);
    return link.receive(out);
}

std::vector<Bytes> receive_all(zknet::RoomLink& link)
{
    std::vector<Bytes> got;
    Bytes out;
    for (int i = 0; i < 1024 && link.receive(out); ++i)
        got.push_back(out);
    return got;
}

unsigned port_of(const zknet::RoomLink& link)
{
    sockaddr_storage a = {};
    int length = sizeof a;
    if (winsock::getsockname(link.impl->sock, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 0;
    return ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port
                                          : reinterpret_cast<sockaddr_in&>(a).sin_port);
}

std::string loopback_of(const zknet::RoomLink& link)
{
    return "127.0.0.1:" + std::to_string(port_of(link));
}

Bytes bytes_of(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string text_of(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::optional<zknet::StunMessage> parse(const Bytes& datagram)
{
    return zknet::stun_parse(datagram.data(), datagram.size());
}

// Points into `m`, so the result lasts only while `m` lives and its attribute list stays
// unchanged. With repeated types the first one wins.
const zknet::StunAttribute* attribute(const zknet::StunMessage& m, uint16_t type)
{
    for (const auto& a : m.attributes)
        if (a.type == type)
            return &a;
    return nullptr;
}

// The address bytes stay in network order and the port is turned to host order. Text that does not
// parse gives a default StunAddress, not an error.
zknet::StunAddress stun_address_of(const std::string& ipv4_text)
{
    sockaddr_storage a;
    int length = 0;
    zknet::StunAddress s;
    if (zknet::parse_address(ipv4_text, false, a, length)) {
        const auto& a4 = reinterpret_cast<const sockaddr_in&>(a);
        std::memcpy(s.bytes.data(), &a4.sin_addr, 4);
        s.port = ntohs(a4.sin_port);
    }
    return s;
}

// Most significant byte first: the default lifetime of 600 becomes 0, 0, 2, 88.
std::vector<uint8_t> be32(uint32_t v)
{
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

zknet::StunMessage answer_to(const zknet::StunMessage& request, uint16_t type)
{
    zknet::StunMessage m;
    m.type = type;
    m.id = request.id;
    return m;
}

// Lets the library encode the address as a peer address in a scratch message, then files the
// finished value under the wanted type, since these XOR attributes share one layout. The scratch
// takes the id of `m` because the encoding can depend on it, so the id must be set before this
// call.
void add_xor_address(zknet::StunMessage& m, uint16_t type, const std::string& ipv4_text)
{
    zknet::StunMessage scratch;
    scratch.id = m.id;
    zknet::stun_add_peer_address(scratch, stun_address_of(ipv4_text));
    zknet::stun_add(m, type, scratch.attributes[0].value);
}

// The code is split into hundreds and remainder, so 438 is stored as 4 and 38 after two zero
// bytes.
void add_error(zknet::StunMessage& m, int code)
{
    zknet::stun_add(m, zknet::ATTR_ERROR_CODE, std::vector<uint8_t>{0, 0, uint8_t(code / 100), uint8_t(code % 100)});
}

// Reads the link's port once, so the link must already be open.
FakeServer::FakeServer(const zknet::RoomLink& link) : link_address(loopback_of(link)) {}

// Messages of other types are read off the socket and lost, so a test that wants two types must
// ask for them in the order they were sent. The wait applies to each datagram, and `raw` is
// written only on a match.
std::optional<zknet::StunMessage> FakeServer::next(uint16_t type, int wait_ms, Bytes* raw)
{
    for (int i = 0; i < 256; ++i) {
        auto d = socket.next(wait_ms);
        if (!d)
            return std::nullopt;
        auto m = parse(*d);
        if (m && m->type == type) {
            if (raw)
                *raw = *d;
            return m;
        }
    }
    return std::nullopt;
}

std::vector<zknet::StunMessage> FakeServer::all(uint16_t type, int wait_ms)
{
    std::vector<zknet::StunMessage> got;
    for (int i = 0; i < 4096; ++i) {
        auto m = next(type, wait_ms);
        if (!m)
            break;
        got.push_back(std::move(*m));
    }
    return got;
}

void FakeServer::answer(const zknet::StunMessage& m, const Bytes& key)
{
    socket.send_to(link_address, zknet::stun_encode(m, key));
}

void FakeServer::relay_from(const std::string& peer, const Bytes& payload)
{
    zknet::StunMessage m;
    m.type = zknet::TURN_DATA;
    m.id = zknet::random_id();
    zknet::stun_add_peer_address(m, stun_address_of(peer));
    zknet::stun_add(m, zknet::ATTR_DATA, payload);
    answer(m);
}

// Runs the exchange without moving the clock: the first receive gives the link its chance to send
// the request, the second takes the reply in. Success is read from the link's own state, and
// anything delivered on the way is dropped.
bool FakeServer::grant_allocation(zknet::RoomLink& link, const std::string& relayed, uint32_t lifetime)
{
    link.use_relay(address(), "zkplayer", "secret");
    Bytes ignored;
    link.receive(ignored);
    auto request = next(zknet::TURN_ALLOCATE);
    if (!request)
        return false;
    zknet::StunMessage ok = answer_to(*request, zknet::TURN_ALLOCATE_OK);
    add_xor_address(ok, zknet::ATTR_XOR_RELAYED_ADDRESS, relayed);
    zknet::stun_add(ok, zknet::ATTR_LIFETIME, be32(lifetime));
    answer(ok);
    receive_after_arrival(link, ignored);
    return link.impl->relay_state == 2;
}

namespace {

// Each call uses a new socket and a new id, so a late answer to an earlier probe cannot count. The
// wait of 100 ms also paces the caller's loop.
bool binding_answered(const std::string& server)
{
    Peer probe;
    zknet::StunMessage request;
    request.type = zknet::STUN_BINDING;
    request.id = zknet::random_id();
    probe.send_to(server, zknet::stun_encode(request, {}));
    auto answer = probe.next(100);
    if (!answer)
        return false;
    auto m = parse(*answer);
    return m && m->type == zknet::STUN_BINDING_OK && m->id == request.id;
}

unsigned free_udp_port()
{
    Peer p;
    return p.port();
}

} // namespace

Coturn::Coturn(int seconds)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zk-coturn-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    if (!made) {
        why = "no temporary folder";
        return;
    }
    folder = made;
    // A port may be taken between finding it free and the server's bind;
    // then the server ends and another port is tried.
    for (int attempt = 0; attempt < 3 && !answering; ++attempt) {
        port = free_udp_port();
        std::string listening = "--listening-port=" + std::to_string(port);
        std::string user = std::string("--user=") + USER + ":" + PASSWORD;
        std::string realm = std::string("--realm=") + REALM;
        std::string db = "--userdb=" + folder + "/turndb";
        std::string pidfile = "--pidfile=" + folder + "/turnserver.pid";
        // `timeout` bounds the server's life even if this test dies.
        std::vector<std::string> args = {"timeout", "--kill-after=5", std::to_string(seconds), "turnserver", "-n",
            "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1", listening, "--no-tls", "--no-dtls", "--no-cli",
            "--no-rfc5780", "--lt-cred-mech", user, realm, "--allow-loopback-peers", "--relay-threads=1", db,
            pidfile, "--log-file=stdout", "--simple-log", "--no-software-attribute"};
        // These pointers refer to the strings in `args`, which must not change until the spawn has
        // returned. The list ends with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Its own process group, so that the server goes with `timeout`
        // even when it has to be killed.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child the leader of a new group whose id is its own pid, which is why
        // kill(-pid) reaches the server as well.
        posix_spawnattr_setpgroup(&attributes, 0);
        pid_t child = -1;
        // The error number is the return value itself. What gets started is `timeout`, so a
        // missing turnserver shows up later, as an exit status.
        int rc = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            why = std::string("couldn't start coturn: ") + std::strerror(rc);
            return;
        }
        pid = child;
        // Up to 100 probes of 100 ms each give the server about ten seconds per port.
        for (int tries = 0; tries < 100 && !answering; ++tries) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // The child has been reaped, so its pid may be reused and must not be signalled
                // later.
                pid = -1;
                // timeout's own answer when it cannot find the program.
                if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
                    why = "coturn's turnserver is not installed (scripts/setup installs it)";
                    return;
                }
                break;
            }
            answering = binding_answered(address());
        }
        if (!answering && pid > 0) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    if (!answering)
        why = "coturn did not answer on loopback";
}

Coturn::~Coturn()
{
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The folder exists after a failed start too. The error_code overload keeps file errors from
    // throwing out of the destructor.
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

} // namespace roomtest
