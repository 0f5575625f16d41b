// net-selftest: two processes keep the stand-in game in step over UDP.
//
//   net-selftest host PORT [options]        (PORT 0: any free port, printed)
//   net-selftest join ADDRESS:PORT [options]
//
// Both sides run the rollback session over a UDP link wrapped in a test link
// that delays and loses what they send, play FRAMES frames of scripted input,
// and print the state hash they end on; the two lines must be equal.
#include "net/link.h"
#include "net/session.h"
#include "tools/net-selftest/stand_in_game.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Options {
    bool host = false;
    std::string target;
    unsigned frames = 600;
    double delay_ms = 20;
    double jitter_ms = 10;
    double loss = 0.05;
    int input_delay = 1;
    size_t settings_bytes = 5000;
    double timeout_s = 60;
};

void usage()
{
    std::fprintf(stderr,
        "usage: net-selftest host PORT [options]\n"
        "       net-selftest join ADDRESS:PORT [options]\n"
        "options: --frames N (600) --delay MS (20) --jitter MS (10) --loss P (0.05)\n"
        "         --input-delay N (1) --settings BYTES (5000) --timeout S (60)\n");
}

// Options come as name and value pairs after the two fixed arguments. A value out of range isn't
// reported by itself: "--loss 1" fails its own test, matches no later name and ends in the final
// else, like an unknown option. Whole-number options drop any fraction, so 600.9 frames become
// 600.
bool parse(int argc, char** argv, Options& o)
{
    if (argc < 3)
        return false;
    std::string mode = argv[1];
    if (mode != "host" && mode != "join")
        return false;
    o.host = mode == "host";
    o.target = argv[2];
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc)
            return false;
        std::string name = argv[i];
        char* end = nullptr;
        double v = std::strtod(argv[i + 1], &end);
        // strtod must stop at the terminator, so "20ms" is refused at its 'm'.
        if (!end || *end != 0 || v < 0)
            return false;
        // The minimum of 60 keeps the unsigned subtraction for quiet_from in run from wrapping
        // below zero, which holds for rollback windows up to 27 (2 * 27 + 6 = 60).
        if (name == "--frames" && v >= 60)
            o.frames = unsigned(v);
        else if (name == "--delay")
            o.delay_ms = v;
        else if (name == "--jitter")
            o.jitter_ms = v;
        else if (name == "--loss" && v < 1)
            o.loss = v;
        else if (name == "--input-delay" && v <= 15)
            o.input_delay = int(v);
        else if (name == "--settings")
            o.settings_bytes = size_t(v);
        else if (name == "--timeout")
            o.timeout_s = v;
        else
            return false;
    }
    return true;
}

// Log lines name no address: every dotted quad and bracketed IPv6 address
// is shown masked.
std::string masked(const std::string& line)
{
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        // Brackets count as an address only with a colon inside: "[::1]:7000" becomes "[*]:7000",
        // while "[test]" is copied as it is.
        if (line[i] == '[') {
            size_t close = line.find(']', i);
            if (close != std::string::npos && line.find(':', i) < close) {
                out += "[*]";
                i = close + 1;
                continue;
            }
        }
        if (std::isdigit(static_cast<unsigned char>(line[i])) && (i == 0 || !std::isalnum(static_cast<unsigned char>(line[i - 1])))) {
            size_t j = i;
            int dots = 0;
            while (j < line.size() && (std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == '.')) {
                dots += line[j] == '.';
                ++j;
            }
            if (dots == 3) {
                out += "*.*.*.*";
                i = j;
                continue;
            }
            out.append(line, i, j - i);
            i = j;
            continue;
        }
        out.push_back(line[i++]);
    }
    return out;
}

// Also handed to the session as its log, so the session's lines pass through the same masking and
// prefix as the tool's own.
void say(const std::string& line)
{
    std::fprintf(stderr, "online: %s\n", masked(line).c_str());
}

// Opens the link's socket: one IPv6 socket for both families when the system
// has IPv6, else an IPv4 one; non-blocking, with room for bursts.
bool open_socket(zknet::UdpLink& link)
{
    auto& st = *link.state;
    winsock::WSADATA data;
    // Winsock must be started before any other socket call; 0x0202 asks for version 2.2.
    if (winsock::WSAStartup(0x0202, &data) != 0) {
        say("Couldn't start the network (Winsock).");
        return false;
    }
    // Set before the socket is tried, so link.state records the start-up even when a later step
    // fails.
    st.winsock_started = true;
    st.sock = winsock::socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
    st.dual_stack = st.sock != winsock::INVALID_SOCKET;
    if (!st.dual_stack)
        st.sock = winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (st.sock == winsock::INVALID_SOCKET) {
        say("Couldn't open a UDP socket: " + zknet::socket_error());
        return false;
    }
    if (st.dual_stack) {
        // Windows limits IPv6 sockets to IPv6 by default. The option has to be cleared before the
        // socket is bound; without that the mapped IPv4 addresses set_peer builds could not be
        // used.
        int off = 0;
        winsock::setsockopt(st.sock, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off);
    }
    // The results aren't checked: if the system refuses the size, the socket keeps the buffers it
    // had.
    int buffer = 262144;
    winsock::setsockopt(st.sock, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
    winsock::setsockopt(st.sock, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
    winsock::u_long on = 1;
    if (winsock::ioctlsocket(st.sock, FIONBIO, &on) != 0) {
        say("Couldn't open a UDP socket: " + zknet::socket_error());
        return false;
    }
    return true;
}

// Binds to every local interface, then asks the socket which port it got, since port 0 lets the
// system choose. bound is written only on success.
bool bind_port(zknet::UdpLink& link, unsigned port, unsigned& bound)
{
    auto& st = *link.state;
    sockaddr_storage address = {};
    int length;
    if (st.dual_stack) {
        auto& a6 = reinterpret_cast<sockaddr_in6&>(address);
        a6.sin6_family = AF_INET6;
        a6.sin6_addr = in6addr_any;
        a6.sin6_port = htons(uint16_t(port));
        length = sizeof(sockaddr_in6);
    } else {
        auto& a4 = reinterpret_cast<sockaddr_in&>(address);
        a4.sin_family = AF_INET;
        a4.sin_addr.s_addr = htonl(INADDR_ANY);
        a4.sin_port = htons(uint16_t(port));
        length = sizeof(sockaddr_in);
    }
    if (winsock::bind(st.sock, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        say("Couldn't use port " + std::to_string(port) + " (another program may have it): " + zknet::socket_error());
        return false;
    }
    sockaddr_storage local = {};
    int local_length = sizeof local;
    if (winsock::getsockname(st.sock, reinterpret_cast<sockaddr*>(&local), &local_length) != 0)
        return false;
    // The port sits in network byte order in either address form, so it is swapped back before it
    // is printed.
    bound = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                                             : reinterpret_cast<sockaddr_in&>(local).sin_port);
    return true;
}

// "host:port" or "[v6]:port" to the link's fixed peer.
bool set_peer(zknet::UdpLink& link, const std::string& target)
{
    std::string host;
    std::string port;
    // The brackets keep the colons of an IPv6 address apart from the one before the port:
    // "[::1]:7000" has close = 4, so the host is the 3 characters from 1 and the port starts at 6.
    if (!target.empty() && target[0] == '[') {
        size_t close = target.find(']');
        if (close == std::string::npos || close + 1 >= target.size() || target[close + 1] != ':')
            return false;
        host = target.substr(1, close - 1);
        port = target.substr(close + 2);
    } else {
        size_t colon = target.rfind(':');
        if (colon == std::string::npos)
            return false;
        host = target.substr(0, colon);
        port = target.substr(colon + 1);
    }
    auto& st = *link.state;
    addrinfo hints = {};
    // An IPv4 socket can't send to an IPv6 address, so without dual_stack only IPv4 results are
    // asked for. Just the first result is used.
    hints.ai_family = st.dual_stack ? AF_UNSPEC : AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (winsock::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        say("Couldn't find " + host + ".");
        return false;
    }
    // Clearing the whole address matters for the mapped form ::ffff:a.b.c.d, whose first ten bytes
    // must be zero; only bytes 10 to 15 are filled in below.
    st.peer = {};
    if (found->ai_family == AF_INET && st.dual_stack) {
        // An IPv6 socket reaches an IPv4 host through its mapped address.
        const auto& a4 = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        auto& a6 = reinterpret_cast<sockaddr_in6&>(st.peer);
        a6.sin6_family = AF_INET6;
        // Already in network byte order from getaddrinfo, so it is copied without htons.
        a6.sin6_port = a4.sin_port;
        a6.sin6_addr.s6_addr[10] = 0xFF;
        a6.sin6_addr.s6_addr[11] = 0xFF;
        std::memcpy(&a6.sin6_addr.s6_addr[12], &a4.sin_addr, 4);
        st.peer_length = sizeof(sockaddr_in6);
    } else {
        std::memcpy(&st.peer, found->ai_addr, std::min<size_t>(found->ai_addrlen, sizeof st.peer));
        st.peer_length = int32_t(found->ai_addrlen);
    }
    // Both branches read through found, so the list can be freed only once the peer is copied.
    winsock::freeaddrinfo(found);
    link.settled = true;
    say("joining " + host + ", port " + port);
    return true;
}

// The lag link points to udp, and the session to the lag link and the game, so each is declared
// after what it uses and destroyed before it. Returns 0 once this side has reached its last frame,
// else 1.
int run(const Options& o)
{
    zknet::UdpLink udp;
    if (!open_socket(udp))
        return 1;
    if (o.host) {
        char* end = nullptr;
        unsigned long port = std::strtoul(o.target.c_str(), &end, 10);
        unsigned bound = 0;
        // The range is checked before the port is narrowed to 16 bits, where 65536 would turn into
        // 0, the "any port" request.
        if (!end || *end != 0 || port > 65535 || !bind_port(udp, unsigned(port), bound))
            return 1;
        std::printf("port %u\n", bound);
        // Standard output is buffered when it goes to a pipe, and whoever starts the joining side
        // needs the port while this process is still running.
        std::fflush(stdout);
        say("hosting on UDP port " + std::to_string(bound));
    } else if (!set_peer(udp, o.target)) {
        return 1;
    }

    const zknet::Clock& clock = zknet::steady_clock();
    zknet::LagLink lag(&udp, o.delay_ms, o.jitter_ms, o.loss, 0, 0, 0, clock);
    say("(test) packets sent " + std::to_string(int(o.delay_ms)) + " ms late, jitter " + std::to_string(int(o.jitter_ms))
        + ", " + std::to_string(int(o.loss * 100)) + "% lost");

    selftest::StandInGame game(o.host);
    std::vector<unsigned char> blob;
    // Only the host fills the blob; the guest hands the session an empty one. The bytes follow a
    // fixed pattern (7, 38, 69 and so on, wrapping from 255 to 30).
    if (o.host) {
        blob.resize(o.settings_bytes);
        for (size_t i = 0; i < blob.size(); ++i)
            blob[i] = static_cast<unsigned char>(i * 31 + 7);
    }
    zknet::Session::Identity identity;
    identity.game_id = "stand-in";
    identity.version = "selftest-1";
    identity.rom_check = 0x5e1f7e575e1f7e57ull;
    identity.name = o.host ? "HOST" : "GUEST";
    zknet::Session::Config config;
    config.input_delay = o.input_delay;
    zknet::Session session(&lag, &game, identity, config, o.host, blob, clock);
    session.log = say;

    // The last frames' inputs are none on both sides: the guesses for them
    // are then right, and the state at the final frame needs no rollback.
    uint32_t quiet_from = o.frames - uint32_t(2 * session.config.rollback_window + 6);
    uint32_t seed = o.host ? 1 : 2;
    // With 600 frames and a window of 8, quiet_from would be 600 - 22 = 578, and frames 578
    // onwards get input 0. The seeds differ, so the two players don't press the same things.
    auto input_for = [&](uint32_t frame) -> uint16_t {
        return frame >= quiet_from ? 0 : selftest::scripted_input(seed, frame);
    };

    double start = clock.now_ms();
    // 0 means that the frame clock hasn't started; in done_at and linger_from, -1 means not yet.
    double next_frame = 0;
    double done_at = -1;
    double linger_from = -1;
    // Stays true unless the loop is left by a break, that is, when the time ran out.
    bool timed_out = true;
    while (clock.now_ms() - start < o.timeout_s * 1000) {
        double now = clock.now_ms();
        session.poll(now);
        if (session.state == 2) {
            timed_out = false;
            break;
        }
        if (session.state == 1 && done_at < 0) {
            // The frame clock starts at the first poll that finds the session in state 1, so time
            // spent getting there isn't owed as frames.
            if (next_frame == 0)
                next_frame = now;
            // One frame step per frame that is due, as the game's clock runs.
            while (next_frame <= now && session.frames_run < o.frames && session.state == 1) {
                // The input given now belongs to a later frame: with 10 frames run and an input
                // delay of 1, it is the one scripted for frame 11.
                uint32_t frame = session.frames_run + uint32_t(session.config.input_delay);
                session.step(input_for(frame));
                // Moves by one frame length rather than to the present time, so a late wake-up is
                // made good by several steps in a row. It also moves when step didn't raise
                // frames_run, which lets the loop end.
                next_frame += session.config.frame_ms;
            }
            if (next_frame < now - 10 * session.config.frame_ms)
                next_frame = now;
            if (session.frames_run == o.frames && session.state == 1) {
                // Ends the stepping and keeps the hash from being printed twice, while the polling
                // above goes on for the peer's sake.
                done_at = now;
                std::printf("frames %u state hash %016llx\n", o.frames, static_cast<unsigned long long>(game.hash()));
                std::fflush(stdout);
                say("frames " + std::to_string(o.frames) + " run: " + std::to_string(session.rollbacks) + " rollbacks, "
                    + std::to_string(session.frames_rerun) + " frames run again, ping "
                    + std::to_string(int(session.ping_ms)) + " ms");
            }
        }
        // Stay a little after both sides are through, so that the peer hears
        // that this side is, too.
        if (done_at >= 0 && linger_from < 0 && session.peer_frames >= o.frames)
            linger_from = now;
        if (linger_from >= 0 && now - linger_from >= 500) {
            timed_out = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A session already in state 2 has ended and isn't left again.
    if (session.state != 2)
        session.leave(0);
    // The lag link holds the last datagrams until they are due.
    double drain_until = clock.now_ms() + o.delay_ms + o.jitter_ms + 50;
    std::vector<unsigned char> ignored;
    // With the default options this lasts 20 + 10 + 50 = 80 ms. The session is no longer polled,
    // and whatever arrives is dropped.
    while (clock.now_ms() < drain_until) {
        while (lag.receive(ignored)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Reaching the last frame decides the result, even if the time ran out while waiting for the
    // peer. The hashes aren't compared here; that is left to whoever reads both outputs.
    if (done_at < 0) {
        if (timed_out)
            say("timed out");
        return 1;
    }
    return 0;
}

} // namespace

// Status 2 tells a bad command line from a failed run, which gives 1.
int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    return run(options);
}
