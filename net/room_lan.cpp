// Masked LAN candidates, and taking the other side's candidates into the
// room link.
#include "net/addresses.h"
#include "net/room_link.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace zknet {

namespace {

// Both sides must share it; a build with another prefix simply never
// unmasks this build's LAN candidates.
constexpr char LAN_KEY_PREFIX[] = "zk4lanmask";
constexpr size_t LAN_KEY_PREFIX_LENGTH = sizeof LAN_KEY_PREFIX - 1;
static_assert(LAN_KEY_PREFIX_LENGTH == 10);

// The candidate reads as an address in the IPv6 documentation range with
// port 7; only the four groups in the middle carry anything.
constexpr char MASK_PREFIX[] = "[2001:db8:5a4b:";
constexpr size_t MASK_PREFIX_LENGTH = sizeof MASK_PREFIX - 1;

constexpr uint64_t FNV_OFFSET = 0xcbf29ce484222325ull;
constexpr uint64_t FNV_PRIME = 0x100000001b3ull;

constexpr double KNOCK_FOR_MS = 30000;
constexpr double RELAY_WAIT_MS = 1500;
constexpr size_t MAX_OFFERED = 8;

uint64_t fnv1a(uint64_t h, const uint8_t* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        h ^= bytes[i];
        h *= FNV_PRIME;
    }
    return h;
}

// The check over the port (low byte first) and the address (last octet
// first): the plain value's bytes 2 to 7, least significant first.
uint16_t lan_check(uint64_t plain)
{
    uint8_t bytes[6];
    for (int i = 0; i < 6; ++i)
        bytes[i] = uint8_t(plain >> (16 + 8 * i));
    uint64_t h = fnv1a(FNV_OFFSET, bytes, sizeof bytes);
    return uint16_t(h ^ (h >> 16) ^ (h >> 32));
}

// A decimal number of at most `limit`; false when there are no digits.
bool read_number(const std::string& text, size_t& at, unsigned limit, unsigned& out)
{
    size_t start = at;
    unsigned long value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        value = value * 10 + unsigned(text[at] - '0');
        if (value > limit)
            return false;
        ++at;
    }
    out = unsigned(value);
    return at > start;
}

// A hexadecimal group, either case, leading zeros allowed; false when there
// are no digits or it does not fit 16 bits.
bool read_group(const std::string& text, size_t& at, unsigned& out)
{
    size_t start = at;
    unsigned long value = 0;
    while (at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at]))) {
        char c = char(std::tolower(static_cast<unsigned char>(text[at])));
        value = value * 16 + unsigned(c <= '9' ? c - '0' : c - 'a' + 10);
        if (value > 0xFFFF)
            return false;
        ++at;
    }
    out = unsigned(value);
    return at > start;
}

} // namespace

uint64_t lan_key(const std::string& public_address)
{
    size_t colon = public_address.rfind(':');
    std::string host = colon == std::string::npos ? public_address : public_address.substr(0, colon);
    uint64_t h = fnv1a(FNV_OFFSET, reinterpret_cast<const uint8_t*>(LAN_KEY_PREFIX), LAN_KEY_PREFIX_LENGTH);
    return fnv1a(h, reinterpret_cast<const uint8_t*>(host.data()), host.size());
}

bool parse_private_v4(const std::string& text, uint32_t& address, uint16_t& port)
{
    unsigned n[4];
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != '.')
                return false;
            ++at;
        }
        if (!read_number(text, at, 255, n[i]))
            return false;
    }
    unsigned p = 0;
    if (at >= text.size() || text[at] != ':')
        return false;
    ++at;
    if (!read_number(text, at, 65535, p) || p == 0 || at != text.size())
        return false;
    bool is_private = n[0] == 10 || (n[0] == 172 && n[1] >= 16 && n[1] <= 31) || (n[0] == 192 && n[1] == 168);
    if (!is_private)
        return false;
    address = uint32_t(n[0]) << 24 | uint32_t(n[1]) << 16 | uint32_t(n[2]) << 8 | n[3];
    port = uint16_t(p);
    return true;
}

std::string mask_lan_candidate(const std::string& local, const std::string& public_address)
{
    uint32_t address = 0;
    uint16_t port = 0;
    if (public_address.empty() || !parse_private_v4(local, address, port))
        return {};
    uint64_t plain = uint64_t(address) << 32 | uint64_t(port) << 16;
    plain |= lan_check(plain);
    uint64_t v = plain ^ lan_key(public_address);
    char text[64];
    std::snprintf(text, sizeof text, "%s%x:%x:%x:%x:1]:7", MASK_PREFIX, unsigned(v >> 48) & 0xFFFF,
        unsigned(v >> 32) & 0xFFFF, unsigned(v >> 16) & 0xFFFF, unsigned(v) & 0xFFFF);
    return text;
}

std::string unmask_lan_candidate(const std::string& text, const std::string& public_address)
{
    if (public_address.empty() || text.compare(0, MASK_PREFIX_LENGTH, MASK_PREFIX) != 0)
        return {};
    size_t at = MASK_PREFIX_LENGTH;
    uint64_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != ':')
                return {};
            ++at;
        }
        unsigned group = 0;
        if (!read_group(text, at, group))
            return {};
        v = v << 16 | group;
    }
    uint64_t plain = v ^ lan_key(public_address);
    if (lan_check(plain) != uint16_t(plain))
        return {};
    char out[32];
    std::snprintf(out, sizeof out, "%u.%u.%u.%u:%u", unsigned(plain >> 56) & 0xFF, unsigned(plain >> 48) & 0xFF,
        unsigned(plain >> 40) & 0xFF, unsigned(plain >> 32) & 0xFF, unsigned(plain >> 16) & 0xFFFF);
    uint32_t address = 0;
    uint16_t port = 0;
    if (!parse_private_v4(out, address, port))
        return {};
    return out;
}

void RoomLink::set_peer(const std::vector<std::string>& candidates, const std::string& relay, bool hosting)
{
    Impl& s = *impl;
    s.peer_candidates.clear();

    // A masked candidate names a machine behind this side's router: one
    // that does not lie on this machine's own networks is not knocked on,
    // whatever the text says.
    std::vector<std::string> working;
    if (!s.public_address.empty())
        for (const std::string& c : candidates) {
            std::string plain = unmask_lan_candidate(c, s.public_address);
            uint32_t address = 0;
            uint16_t port = 0;
            if (!plain.empty() && parse_private_v4(plain, address, port) && on_local_network(s.local_networks, address))
                working.push_back(plain);
        }
    for (const std::string& c : candidates)
        if (c.size() < MASK_PREFIX_LENGTH || c.compare(0, MASK_PREFIX_LENGTH, MASK_PREFIX) != 0)
            working.push_back(c);

    auto acceptable = [&](const std::string& text) {
        sockaddr_storage a;
        int length = 0;
        return !text.empty() && is_usable_address(text, s.loopback_ok) && parse_address(text, s.dual_stack, a, length);
    };
    for (const std::string& c : working) {
        std::string text = canonical_address(c);
        if (s.peer_candidates.size() < MAX_OFFERED && acceptable(text) && !is_candidate(text))
            s.peer_candidates.push_back(text);
    }

    s.peer_relay.clear();
    std::string relay_text = canonical_address(relay);
    if (acceptable(relay_text) && !is_candidate(relay_text)) {
        s.peer_candidates.push_back(relay_text);
        s.peer_relay = relay_text;
    }

    s.learnt_ways = 0;
    s.peer_has_ways = !s.peer_candidates.empty();
    s.hosting = hosting;
    s.route_chosen = 0;
    s.settled = 0;
    s.permissions_due = 1;
    s.knock_next = 0;
    s.knock_until = now() + KNOCK_FOR_MS;
    s.way_counts.clear();
    s.unexpected_senders.clear();
    s.unexpected_count = 0;

    bool direct_candidate = false;
    for (const std::string& c : s.peer_candidates)
        direct_candidate |= c != s.peer_relay;
    s.relayed_from = hosting && direct_candidate && !s.relay_only ? now() + RELAY_WAIT_MS : 0;

    housekeeping();
}

} // namespace zknet
