// Address texts: parsing, writing, normalising and classifying them; the
// route address and name resolution.
#include "net/addresses.h"
#include "net/stun.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace zknet {

namespace {

// Any well-known public resolver serves: connecting a UDP socket sends
// nothing, it only makes the system pick the route and the local address.
constexpr uint8_t ROUTE_PROBE[4] = {8, 8, 8, 8};
constexpr uint16_t ROUTE_PROBE_PORT = 53;

// The decimal port after the last ":": its leading digits, none counting as
// 0; false when there is no ":" or the port is outside 1..65535.
bool port_after_colon(const std::string& text, unsigned& port)
{
    size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    unsigned long value = 0;
    for (size_t i = colon + 1; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + unsigned(text[i] - '0');
        // Tested after each digit, so a long run of digits is refused before the value can
        // overflow: "70000" fails at its fifth digit.
        if (value > 65535)
            return false;
    }
    if (value == 0)
        return false;
    port = unsigned(value);
    return true;
}

// Reads up to four dot-separated decimal numbers at the start of a text;
// returns how many were read (a number is one or more digits, capped so that
// a long one stays above 255).
int leading_dotted(const std::string& text, unsigned (&out)[4])
{
    size_t i = 0;
    int count = 0;
    while (count < 4) {
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
            break;
        unsigned value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            // The value stops growing once it has six digits, but the remaining digits are still
            // stepped over, so it cannot wrap round into the valid range.
            if (value < 100000)
                value = value * 10 + unsigned(text[i] - '0');
            ++i;
        }
        out[count++] = value;
        // The dot is stepped over only while another number may follow, so "1.2." returns 2.
        if (count == 4 || i >= text.size() || text[i] != '.')
            break;
        ++i;
    }
    return count;
}

std::string lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool begins(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Starts and ends Winsock around one use, for the free functions below.
struct WinsockUse {
    // Tells the destructor whether there is a start to undo. Winsock counts its starts, so each
    // success needs exactly one cleanup, and the destructor gives it on every return path.
    bool ok;
    WinsockUse()
    {
        winsock::WSADATA data;
        ok = winsock::WSAStartup(0x0202, &data) == 0;
    }
    ~WinsockUse()
    {
        if (ok)
            winsock::WSACleanup();
    }
};

} // namespace

std::string route_address()
{
    WinsockUse use;
    if (!use.ok)
        return {};
    winsock::SOCKET s = winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == winsock::INVALID_SOCKET)
        return {};
    std::string result;
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(ROUTE_PROBE_PORT);
    std::memcpy(&to.sin_addr, ROUTE_PROBE, 4);
    // Connecting fixes the local end of the socket, and getsockname then reads it back. If no
    // route exists the connect fails and the result stays empty.
    if (winsock::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        sockaddr_in local = {};
        int length = sizeof local;
        char text[INET_ADDRSTRLEN] = {};
        if (winsock::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) == 0
            && winsock::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) && std::strcmp(text, "0.0.0.0") != 0)
            result = text;
    }
    // Runs before the WinsockUse destructor, while Winsock is still started.
    winsock::closesocket(s);
    return result;
}

std::string host_part(const std::string& text)
{
    if (text.empty())
        return {};
    if (text[0] == '[') {
        size_t close = text.find(']');
        // With no closing bracket, everything after the opening one is taken as the host.
        return close == std::string::npos ? text.substr(1) : text.substr(1, close - 1);
    }
    // An IPv6 host needs its brackets here, since the last colon is taken as the start of the
    // port: a bare "::1" would give ":".
    size_t colon = text.rfind(':');
    return colon == std::string::npos ? text : text.substr(0, colon);
}

bool parse_address(const std::string& text, bool dual_stack, sockaddr_storage& out, int& length)
{
    unsigned port = 0;
    // A port is required even where only the host matters. When it is missing or out of range, out
    // and length are left untouched.
    if (!port_after_colon(text, port))
        return false;
    out = {};
    std::string host = host_part(text);
    in_addr v4;
    if (winsock::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        if (dual_stack) {
            auto& a = reinterpret_cast<sockaddr_in6&>(out);
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(uint16_t(port));
            a.sin6_addr.s6_addr[10] = 0xFF;
            a.sin6_addr.s6_addr[11] = 0xFF;
            std::memcpy(&a.sin6_addr.s6_addr[12], &v4, 4);
            length = int(sizeof(sockaddr_in6));
        } else {
            auto& a = reinterpret_cast<sockaddr_in&>(out);
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            a.sin_addr = v4;
            length = int(sizeof(sockaddr_in));
        }
        return true;
    }
    // An IPv4 socket cannot send to an IPv6 address, so such a host is refused before it is even
    // parsed.
    if (!dual_stack)
        return false;
    in6_addr v6;
    if (winsock::inet_pton(AF_INET6, host.c_str(), &v6) != 1)
        return false;
    auto& a = reinterpret_cast<sockaddr_in6&>(out);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(uint16_t(port));
    a.sin6_addr = v6;
    length = int(sizeof(sockaddr_in6));
    return true;
}

std::string address_text(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
        const uint8_t* b = a.sin6_addr.s6_addr;
        unsigned port = ntohs(a.sin6_port);
        static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        // A dual-stack socket reports IPv4 senders in mapped form. Writing them as plain IPv4
        // gives the same text as an IPv4 socket would, so the two compare equal.
        if (std::memcmp(b, mapped, 12) == 0) {
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[12], b[13], b[14], b[15]);
            return std::string(text) + ":" + std::to_string(port);
        }
        if (!winsock::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text))
            text[0] = 0;
        return "[" + std::string(text) + "]:" + std::to_string(port);
    }
    // Every family other than AF_INET6 is read as IPv4, so the caller must pass an address that is
    // one of the two.
    const auto& a = reinterpret_cast<const sockaddr_in&>(address);
    const auto* b = reinterpret_cast<const uint8_t*>(&a.sin_addr);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

std::string canonical_address(const std::string& text)
{
    sockaddr_storage a;
    int length = 0;
    if (!parse_address(text, true, a, length))
        return {};
    return address_text(a);
}

bool is_private_address(const std::string& text)
{
    std::string host = host_part(text);
    unsigned n[4];
    if (leading_dotted(host, n) == 4)
        return n[0] == 10 || (n[0] == 172 && n[1] >= 16 && n[1] <= 31) || (n[0] == 192 && n[1] == 168)
            || (n[0] == 169 && n[1] == 254);
    if (host.size() < 2)
        return false;
    // The first two hexadecimal digits are enough: fc and fd together make up fc00::/7, and
    // "fe80::1" is caught by "fe".
    std::string two = lower(host.substr(0, 2));
    return two == "fc" || two == "fd" || two == "fe";
}

bool is_usable_address(const std::string& text, bool loopback_ok)
{
    unsigned port = 0;
    if (!port_after_colon(text, port))
        return false;
    std::string host = host_part(text);
    if (host.empty())
        return false;
    unsigned n[4];
    if (leading_dotted(host, n) == 4) {
        // A first number of 0 names no host, and 224 upwards is multicast or reserved.
        // leading_dotted does not hold numbers to 255, so that is tested here.
        if (n[0] < 1 || n[0] > 223 || n[1] > 255 || n[2] > 255 || n[3] > 255)
            return false;
        return n[0] != 127 || loopback_ok;
    }
    std::string h = lower(host);
    // Refuses the unspecified address, multicast and the mapped spelling; address_text writes a
    // mapped address as plain IPv4, which takes the branch above.
    if (h == "::" || begins(h, "ff") || begins(h, "::ffff:"))
        return false;
    if (h == "::1")
        return loopback_ok;
    // Passing here does not mean the text parses; parse_address checks the syntax.
    return true;
}

std::string endpoint_text(const StunAddress& a)
{
    char text[64];
    if (a.is_v6) {
        std::string s = "[";
        for (int g = 0; g < 8; ++g) {
            // Each group is two bytes, high byte first: 0x20 and 0x01 print as "2001". Zero groups
            // are written out as "0", so this text must go through canonical_address before it is
            // compared with one from address_text.
            std::snprintf(text, sizeof text, g ? ":%x" : "%x", unsigned(a.bytes[2 * g]) << 8 | a.bytes[2 * g + 1]);
            s += text;
        }
        return s + "]:" + std::to_string(a.port);
    }
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3], unsigned(a.port));
    return text;
}

std::string resolve(const std::string& host, unsigned port)
{
    WinsockUse use;
    if (!use.ok)
        return {};
    std::string service = std::to_string(port);
    // Asking for one family at a time is what makes IPv4 preferred: IPv6 is tried only when the
    // IPv4 lookup gives nothing.
    for (int family : {AF_INET, AF_INET6}) {
        addrinfo hints = {};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* results = nullptr;
        if (winsock::getaddrinfo(host.c_str(), service.c_str(), &hints, &results) != 0 || !results)
            continue;
        sockaddr_storage a = {};
        // Copied out because the list is freed on the next line. The length is held to the size of
        // the storage, and entries after the first are not used.
        std::memcpy(&a, results->ai_addr, std::min<size_t>(results->ai_addrlen, sizeof a));
        winsock::freeaddrinfo(results);
        return address_text(a);
    }
    return {};
}

} // namespace zknet
