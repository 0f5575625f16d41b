// The online client's small texts: the log line, short addresses, ids and
// keys, the lobby address, names, and the last requests at leaving.
#include "online/online.h"

#include "platform/net/winsock.h"
#include "settings/name_filters.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifndef ZK_DEFAULT_LOBBY
#define ZK_DEFAULT_LOBBY ""
#endif

std::atomic<int32_t> farewells_in_flight{0};

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Four groups of one to three digits at `at`, with nothing numeric after the
// fourth; its end and the start of the fourth group when they are there.
bool dotted_quad(const std::string& text, size_t at, size_t& fourth, size_t& end)
{
    size_t i = at;
    for (int group = 0; group < 4; ++group) {
        size_t start = i;
        while (i < text.size() && is_digit(text[i]) && i - start < 4)
            ++i;
        size_t n = i - start;
        if (n == 0 || n > 3)
            return false;
        if (group == 3) {
            fourth = start;
            end = i;
            return i == text.size() || (!is_digit(text[i]) && text[i] != '.');
        }
        if (i >= text.size() || text[i] != '.')
            return false;
        ++i;
    }
    return false;
}

bool is_hex(unsigned char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_word(unsigned char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The first two groups of an IPv6 address followed by ":...", as a
// bracketed one is cut inside its brackets.
std::string cut_ipv6(const std::string& address)
{
    size_t first = address.find(':');
    size_t second = first == std::string::npos ? first : address.find(':', first + 1);
    return (second != std::string::npos ? address.substr(0, second) : std::string()) + ":...";
}

// A bare IPv6 address (no brackets) starting at `at`: its length, or 0. It
// stands on its own (no letter or digit right before or after it) and holds
// at least two colons; a colon or dot that ends the run is punctuation.
size_t bare_ipv6(const std::string& text, size_t at)
{
    if (at > 0 && (is_word(text[at - 1]) || text[at - 1] == ':' || text[at - 1] == '.' || text[at - 1] == '['))
        return 0;
    size_t end = at;
    while (end < text.size() && (is_hex(text[end]) || text[end] == ':' || text[end] == '.'))
        ++end;
    if (end < text.size() && (is_word(text[end]) || text[end] == '%'))
        return 0;
    while (end > at) {
        std::string run = text.substr(at, end - at);
        if (std::count(run.begin(), run.end(), ':') < 2)
            return 0;
        in6_addr parsed;
        if (winsock::inet_pton(AF_INET6, run.c_str(), &parsed) == 1)
            return end - at;
        if (text[end - 1] != ':' && text[end - 1] != '.')
            return 0;
        --end;
    }
    return 0;
}

} // namespace

std::string mask_addresses(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = text[i];
        if (is_hex(c) || c == ':') {
            if (size_t n = bare_ipv6(text, i)) {
                out += cut_ipv6(text.substr(i, n));
                i += n;
                continue;
            }
        }
        if (is_digit(c) && (i == 0 || (!is_digit(text[i - 1]) && text[i - 1] != '.'))) {
            size_t fourth = 0;
            size_t end = 0;
            if (dotted_quad(text, i, fourth, end)) {
                out.append(text, i, fourth - i);
                out += 'x';
                i = end;
                continue;
            }
        }
        if (c == '[') {
            size_t close = text.find(']', i + 1);
            if (close != std::string::npos && close - i - 1 >= 3 &&
                text.find_first_not_of("0123456789abcdefABCDEF:.", i + 1) >= close) {
                out += '[' + cut_ipv6(text.substr(i + 1, close - i - 1)) + ']';
                i = close + 1;
                continue;
            }
        }
        out += char(c);
        ++i;
    }
    return out;
}

void online_log(const std::string& text)
{
    std::fprintf(stderr, "online: %s\n", mask_addresses(text).c_str());
}

std::string short_address(const std::string& address)
{
    if (address.empty())
        return "none";
    if (address[0] == '[') {
        // At most ten bytes, and never the "]" itself, or a short address
        // would show its port twice.
        size_t close = address.find(']');
        std::string rest = close == std::string::npos ? std::string() : address.substr(close + 1);
        return address.substr(0, std::min<size_t>(10, close)) + "...]" + rest;
    }
    size_t dot = address.rfind('.');
    size_t colon = address.rfind(':');
    if (dot != std::string::npos && colon != std::string::npos && colon > dot)
        return address.substr(0, dot + 1) + "x" + address.substr(colon);
    return address;
}

std::string addresses_text(const std::vector<std::string>& addresses)
{
    if (addresses.empty())
        return "none";
    std::string out;
    for (const std::string& a : addresses) {
        if (!out.empty())
            out += ", ";
        out += short_address(a);
    }
    return out;
}

std::string hex_id(uint64_t id)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(id));
    return text;
}

bool is_hex_key(const std::string& text, int wanted)
{
    if (text.empty() || text.size() > 64)
        return false;
    if (wanted == 32 && text.size() != 32)
        return false;
    for (unsigned char c : text) {
        if (!is_digit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F'))
            return false;
    }
    return true;
}

bool is_local_lobby(const std::string& url)
{
    for (const char* base : {"http://localhost", "http://127.0.0.1", "http://[::1]"}) {
        std::string b = base;
        if (url.compare(0, b.size(), b) != 0)
            continue;
        if (url.size() == b.size() || url[b.size()] == ':' || url[b.size()] == '/')
            return true;
    }
    return false;
}

std::string default_lobby()
{
    const char* env = std::getenv("ZK_LOBBY");
    std::string url = env && *env ? env : ZK_DEFAULT_LOBBY;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

void farewell(const std::string& url, const std::string& body)
{
    farewells_in_flight.fetch_add(1);
    std::thread([url, body] {
        zknet::http::request("POST", url, body, 5000, 65536);
        farewells_in_flight.fetch_sub(1);
    }).detach();
}

std::string country_code(const std::string& text)
{
    if (text.size() == 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'A' && text[1] <= 'Z')
        return text;
    return {};
}

bool online::code_is_clean(const std::string& code)
{
    return online_menu::code_filter(code) == code;
}

std::string Online::my_name(const OnlineSettings& from) const
{
    // The filter only tests the stored name; it goes out as it is stored.
    if (!online_menu::player_name_filter(from.name).empty())
        return from.name;
    return online_menu::player_name_filter(default_name);
}

std::string Online::opponent_name() const
{
    if (!session)
        return {};
    std::string name = online_menu::player_name_filter(session->peer_name);
    if (name.empty())
        name = online_menu::player_name_filter(lobby_peer_name);
    if (name.empty())
        name = hosts ? "PLAYER 2" : "PLAYER 1";
    return name;
}
