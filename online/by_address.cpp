// Matches by address: hosting on a UDP port of this machine and joining a
// host by its address, the test links every session can be wrapped in, and
// the agreement on the match's version.
#include "online/online.h"

#include "platform/net/adapters.h"
#include "platform/rml/utf8.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Sessions still to be spoilt by ZK4_TEST_NET_DROP; -1 until the first read.
int32_t drop_sessions_left = -1;

constexpr int SOCKET_BUFFER = 262144;
constexpr unsigned DEFAULT_PORT = 7700;

std::string utf8_of(const char16_t* text)
{
    std::string out;
    if (!text)
        return out;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600. Looking at text[i + 1] stays in range, as it is at worst the closing
            // zero. A lone surrogate is passed on as it is.
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        }
        Rml::utf8::append(out, char32_t(c));
    }
    return out;
}

// ZK3_TEST_LAN: "none", or addresses with an optional "=name", by commas.
void test_lan_addresses(const std::string& value, std::vector<zknet::LocalAddress> lists[2])
{
    if (value == "none")
        return;
    size_t at = 0;
    while (at <= value.size()) {
        size_t comma = value.find(',', at);
        std::string item = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // After the last item at lands beyond the end, which stops the loop; an empty item, as
        // after a closing comma, fails the sscanf below and is skipped.
        at = comma == std::string::npos ? value.size() + 1 : comma + 1;
        size_t eq = item.find('=');
        std::string address = item.substr(0, eq);
        std::string name = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        unsigned a, b, c, d;
        char extra;
        if (std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) != 4)
            continue;
        if (a > 255 || b > 255 || c > 255 || d > 255)
            continue;
        const uint8_t bytes[4] = {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)};
        zknet::add_local_v4(lists, bytes, name, "");
    }
}

void system_addresses(std::vector<zknet::LocalAddress> lists[2])
{
    using namespace iphelper;
    std::vector<unsigned char> buffer(16384);
    ULONG size = ULONG(buffer.size());
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // An overflow sets size to what is needed, but adapters can appear between two calls, so the
    // question is put up to three times. A failure leaves the lists as they were.
    for (int ask = 0; ask < 3; ++ask) {
        result = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        if (result != ERROR_BUFFER_OVERFLOW)
            break;
        buffer.resize(size);
    }
    if (result != NO_ERROR)
        return;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
        if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || a->IfType == IF_TYPE_TUNNEL)
            continue;
        std::string name = utf8_of(a->FriendlyName);
        std::string description = utf8_of(a->Description);
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET || u->DadState != IpDadStatePreferred)
                continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
            uint8_t bytes[4];
            std::memcpy(bytes, &in->sin_addr, 4);
            zknet::add_local_v4(lists, bytes, name, description);
        }
    }
}

// Starts the network for the link and opens its socket (IPv6 for both
// families when it can, else IPv4), non-blocking with large buffers.
bool open_socket(zknet::UdpLink& link, tr::line& error)
{
    // Progress is recorded in the link's state step by step, so on failure the caller can simply
    // drop the link and its destructor undoes what was done.
    auto& s = *link.state;
    winsock::WSADATA data;
    if (winsock::WSAStartup(0x0202, &data) != 0) {
        error = tr::line("Couldn't start the network (Winsock).");
        return false;
    }
    s.winsock_started = true;
    s.sock = winsock::socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
    s.dual_stack = s.sock != winsock::INVALID_SOCKET;
    if (s.dual_stack) {
        int off = 0;
        // Windows keeps IPv6 sockets to IPv6 by default; the option must be cleared before bind
        // for IPv4 peers to get through.
        winsock::setsockopt(s.sock, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off);
    } else {
        s.sock = winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (s.sock == winsock::INVALID_SOCKET) {
            error = tr::line("Couldn't open a UDP socket: " + zknet::socket_error());
            return false;
        }
    }
    int buffer = SOCKET_BUFFER;
    winsock::setsockopt(s.sock, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
    winsock::setsockopt(s.sock, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
    winsock::u_long on = 1;
    // read_packet depends on this: it reads until recvfrom reports an error, and a blocking socket
    // would wait there instead.
    winsock::ioctlsocket(s.sock, FIONBIO, &on);
    return true;
}

std::string whole_seconds(double s)
{
    return std::to_string(long(s));
}

} // namespace

void Online::reset_for_start(const OnlineSettings& from)
{
    // Whatever is running ends first, while the fields cleared below still describe it. After this
    // call the callers read settings, not their argument.
    stop_all();
    last_end = MatchEnd();
    delay_chosen = false;
    error.clear();
    error_waiting = 0;
    wait_note.clear();
    lobby_peer_name.clear();
    ticket.clear();
    their_country.clear();
    session_id = 0;
    settings = from;
}

zknet::Session::Config Online::session_config() const
{
    zknet::Session::Config c;
    // A negative delay asks for the automatic one, which starts from 2; a given one is held to 0
    // to 10.
    c.input_delay = std::clamp(settings.delay < 0 ? 2 : settings.delay, 0, 10);
    c.rollback_window = 7;
    c.hash_interval = 120;
    c.frame_ms = kFrameMs;
    c.interrupt_ms = 1000;
    c.lost_ms = 8000;
    c.handshake_ms = 15000;
    c.max_settings_bytes = 4194304;
    c.use_wait_threshold = true;
    c.session_id = 0;
    c.wait_threshold = 2.5;
    return c;
}

bool Online::host_by_address(const OnlineSettings& from, tr::line& error_out)
{
    reset_for_start(from);
    public_match = false;
    my_country.clear();
    activity = 3;
    rejoin_until = 0;
    hosts = true;
    auto_delay = settings.delay < 0;
    udp_port = uint32_t(std::clamp(settings.port, 1024, 65535));

    std::string route = zknet::route_address();
    std::vector<zknet::LocalAddress> lists[2];
    const char* lan = std::getenv("ZK3_TEST_LAN");
    bool test_mode = lan && *lan;
    if (test_mode)
        test_lan_addresses(lan, lists);
    else
        system_addresses(lists);
    std::vector<zknet::LocalAddress> chosen = !lists[0].empty() ? lists[0] : lists[1];
    // Last resort when no adapter gave an address. The test mode is left out so that "none" really
    // leaves the list empty.
    if (chosen.empty() && !test_mode && !route.empty())
        chosen.push_back(zknet::LocalAddress{route, "", false});
    // The front entry becomes host_address, so this order decides which one that is. The sort is
    // stable: entries that compare equal keep the order they were found in.
    std::stable_sort(chosen.begin(), chosen.end(),
        [&](const zknet::LocalAddress& a, const zknet::LocalAddress& b) { return zknet::local_address_before(a, b, route); });
    local_addresses = chosen;
    host_address = chosen.empty() ? std::string() : chosen[0].address;

    if (!open_udp_link(error_out))
        return false;

    std::string list;
    for (const auto& a : local_addresses) {
        if (!list.empty())
            list += ", ";
        list += a.address;
        if (!a.adapter.empty())
            list += " on " + a.adapter;
    }
    online_log("hosting on UDP port " + std::to_string(udp_port) + " (" + (list.empty() ? "no network address" : list) + ")");
    return true;
}

bool Online::open_udp_link(tr::line& error_out)
{
    // A session works over a raw pointer to its link, so it has to go before direct_link is
    // replaced.
    drop_session();
    direct_link = std::make_unique<zknet::UdpLink>();
    auto& link = static_cast<zknet::UdpLink&>(*direct_link);
    if (!open_socket(link, error_out)) {
        direct_link.reset();
        return false;
    }
    auto& s = *link.state;
    sockaddr_storage any = {};
    int length;
    // Ports and addresses are set in network order. The IPv6 wildcard on a dual-stack socket takes
    // IPv4 as well, so one bind is enough.
    if (s.dual_stack) {
        auto& a = reinterpret_cast<sockaddr_in6&>(any);
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(uint16_t(udp_port));
        length = int(sizeof(sockaddr_in6));
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(any);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(uint16_t(udp_port));
        length = int(sizeof(sockaddr_in));
    }
    if (winsock::bind(s.sock, reinterpret_cast<const sockaddr*>(&any), length) != 0) {
        // The message is built before the link is reset, since closing the socket could change the
        // last error it quotes.
        error_out = tr::line("Couldn't use port " + std::to_string(udp_port) + " (another program may have it): " +
            zknet::socket_error());
        direct_link.reset();
        return false;
    }

    if (adapter.pause_emulation)
        adapter.pause_emulation();
    identity.name = my_name(settings);
    // An empty version stands for our own and is accepted, so agreed_version is filled before id
    // copies it.
    take_version("");
    adapter.is_host = true;
    std::vector<unsigned char> blob = adapter.settings_blob();

    zknet::Session::Identity id = identity;
    id.version = agreed_version;
    id.settings_text = adapter.settings_text();
    adapter.sent_text = id.settings_text;
    adapter.shape_in_use = adapter.shape;
    zknet::Link* over = test_links(direct_link.get());
    session = std::make_unique<zknet::Session>(over, &adapter.game(), id, session_config(), true, blob);
    session->log = online_log;
    phase = 1;
    return true;
}

bool Online::join_by_address(const OnlineSettings& from, tr::line& error_out)
{
    reset_for_start(from);
    public_match = false;
    my_country.clear();
    activity = 4;
    rejoin_until = 0;
    hosts = false;
    auto_delay = settings.delay < 0;

    const std::string& text = settings.address;
    if (text.empty()) {
        error_out = tr::line(tr::ADDR_TYPE_FIRST);
        return false;
    }
    std::string host;
    long port = DEFAULT_PORT;
    bool checked = true;
    // Three forms: [v6]:7800, where the brackets keep the address apart from the port; name:7800,
    // told by its single colon; and the rest, a plain name or a bare IPv6 address, taken whole
    // with the default port.
    if (text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos) {
            error_out = tr::line(tr::ADDR_NO_BRACKET);
            return false;
        }
        host = text.substr(1, close - 1);
        if (close + 2 < text.size() && text[close + 1] == ':')
            port = std::strtol(text.c_str() + close + 2, nullptr, 10);
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        size_t colon = text.find(':');
        host = text.substr(0, colon);
        port = std::strtol(text.c_str() + colon + 1, nullptr, 10);
    } else {
        host = text;
        // text isn't empty and the port is the default, so both tests below would pass anyway.
        checked = false;
    }
    if (checked) {
        if (host.empty()) {
            error_out = tr::line(tr::ADDR_TYPE_FIRST);
            return false;
        }
        // strtol gives 0 when there are no digits, so "name:" and "name:abc" end here too.
        if (port < 1 || port > 65535) {
            error_out = tr::line(tr::ADDR_BAD_PORT);
            return false;
        }
    }

    direct_link = std::make_unique<zknet::UdpLink>();
    auto& link = static_cast<zknet::UdpLink&>(*direct_link);
    if (!open_socket(link, error_out)) {
        direct_link.reset();
        return false;
    }
    auto& s = *link.state;
    addrinfo hints = {};
    // An IPv6 socket can use either family, through the mapping below; a plain IPv4 socket can't
    // reach an IPv6 result.
    hints.ai_family = s.dual_stack ? AF_UNSPEC : AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    // Waits until the name is resolved. Only the first result is used.
    if (winsock::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        error_out = tr::line("Couldn't find " + host + ".");
        direct_link.reset();
        return false;
    }
    // An IPv6 socket needs an IPv6 address, so a.b.c.d becomes ::ffff:a.b.c.d: ten zero bytes, two
    // of FF, then the four. Datagrams from the host come in with the same form, which is what
    // same_endpoint compares. The port is in network order already.
    if (found->ai_family == AF_INET && s.dual_stack) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        auto& mapped = reinterpret_cast<sockaddr_in6&>(s.peer);
        s.peer = {};
        mapped.sin6_family = AF_INET6;
        mapped.sin6_port = in->sin_port;
        mapped.sin6_addr.s6_addr[10] = 0xFF;
        mapped.sin6_addr.s6_addr[11] = 0xFF;
        std::memcpy(&mapped.sin6_addr.s6_addr[12], &in->sin_addr, 4);
        s.peer_length = int32_t(sizeof(sockaddr_in6));
    } else {
        std::memcpy(&s.peer, found->ai_addr, std::min<size_t>(found->ai_addrlen, sizeof s.peer));
        s.peer_length = int32_t(found->ai_addrlen);
    }
    winsock::freeaddrinfo(found);
    // The host's address is known, so the link skips the search for a sender: it sends to peer at
    // once and drops datagrams from elsewhere.
    link.settled = true;

    identity.name = my_name(settings);
    take_version("");
    adapter.is_host = false;
    zknet::Session::Identity id = identity;
    id.version = agreed_version;
    id.settings_text = adapter.settings_text();
    adapter.sent_text = id.settings_text;
    adapter.shape_in_use = adapter.shape;
    zknet::Link* over = test_links(direct_link.get());
    session = std::make_unique<zknet::Session>(over, &adapter.game(), id, session_config(), false,
        std::vector<unsigned char>());
    session->log = online_log;

    join_target = host + (port != long(DEFAULT_PORT) ? ":" + std::to_string(port) : std::string());
    phase = 2;
    online_log("joining " + host + ", port " + std::to_string(port));
    return true;
}

bool Online::take_version(const std::string& version)
{
    std::string v = version.empty() ? std::string(kOnlineVersion) : version;
    // Only our own version is accepted; a refusal leaves agreed_version as it was.
    if (v != kOnlineVersion)
        return false;
    agreed_version = v;
    return true;
}

zknet::Link* Online::test_links(zknet::Link* link)
{
    // The order matters: the old session points at the outermost wrapper, and a DropLink may point
    // at the LagLink replaced further down, so each goes before what it uses.
    drop_session();
    drop_link.reset();
    zknet::Link* out = link;

    const char* lag = std::getenv("ZK3_NET_LAG");
    if (lag && *lag) {
        double v[6] = {0, 0, 0, 0, 0, 0};
        // Fields that are left out stay 0: "80,10,0.05" means 80 ms, up to 10 ms more, 5% lost and
        // no spikes.
        std::sscanf(lag, "%lf,%lf,%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        lag_link = std::make_unique<zknet::LagLink>(link, v[0], v[1], v[2], v[3], v[4], v[5]);
        char line[200];
        std::snprintf(line, sizeof line, "(test) packets sent %.0f ms late, jitter %.0f, %.0f%% lost; every %.0f s %.0f ms for %.1f s",
            v[0], v[1], v[2] * 100, v[3], v[4], v[5]);
        online_log(line);
        out = lag_link.get();
    } else {
        lag_link.reset();
    }

    const char* drop = std::getenv("ZK4_TEST_NET_DROP");
    if (drop && *drop) {
        double start = 0, length = 0, sessions = 1;
        std::sscanf(drop, "%lf,%lf,%lf", &start, &length, &sessions);
        // The count is taken from the variable once per run; later sessions use up what is left,
        // and at 0 it stays there.
        if (drop_sessions_left < 0)
            drop_sessions_left = int32_t(sessions);
        if (drop_sessions_left > 0 && length > 0) {
            --drop_sessions_left;
            // With "10,3,2" the first two sessions lose everything between 10 and 13 seconds from
            // now and a third is left alone.
            double from = zknet::steady_clock().now_ms() + start * 1000;
            // Wraps the LagLink if there is one. A packet already queued there can still go out
            // during the window, as it passed the DropLink earlier.
            drop_link = std::make_unique<zknet::DropLink>(out, from, from + length * 1000);
            online_log("(test) this session's packets dropped from " + whole_seconds(start) + " s for " +
                whole_seconds(length) + " s, each way");
            out = drop_link.get();
        }
    }
    return out;
}
