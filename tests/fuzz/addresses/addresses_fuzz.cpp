// Fuzzes the readers of address texts that come from outside (the other
// side's candidates and relay address as the lobby passes them on, masked
// LAN candidates), and the room link's taking of such a list.
//
// The input is one text, or several separated by newlines for set_peer.
// Normalising is idempotent, a normalised text parses, and whatever
// unmasks is a private IPv4 address with a port.
#include "net/addresses.h"
#include "net/room_link.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class FuzzClock : public zknet::Clock {
public:
    int64_t now_ns() const override { return 1000000000; }
};

void check_one(const std::string& text)
{
    std::string host = zknet::host_part(text);
    if (host.size() > text.size())
        std::abort();
    zknet::is_private_address(text);
    zknet::is_usable_address(text, false);
    zknet::is_usable_address(text, true);

    sockaddr_storage a;
    int length = 0;
    for (bool dual : {false, true})
        if (zknet::parse_address(text, dual, a, length)) {
            if (length != (a.ss_family == AF_INET6 ? 28 : 16))
                std::abort();
            if (zknet::canonical_address(zknet::address_text(a)).empty())
                std::abort();
        }
    std::string normal = zknet::canonical_address(text);
    if (!normal.empty() && zknet::canonical_address(normal) != normal)
        std::abort();

    const char* const publics[] = {"198.51.100.7:4000", "[2001:db8::9]:5"};
    for (const char* public_address : publics) {
        std::string plain = zknet::unmask_lan_candidate(text, public_address);
        uint32_t address = 0;
        uint16_t port = 0;
        if (!plain.empty()
            && (!zknet::parse_private_v4(plain, address, port)
                || zknet::unmask_lan_candidate(zknet::mask_lan_candidate(plain, public_address), public_address) != plain))
            std::abort();
    }
    uint32_t address = 0;
    uint16_t port = 0;
    if (zknet::parse_private_v4(text, address, port) && port == 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> texts;
    size_t from = 0;
    while (from <= input.size()) {
        size_t end = input.find('\n', from);
        if (end == std::string::npos)
            end = input.size();
        texts.push_back(input.substr(from, end - from));
        from = end + 1;
    }
    for (const std::string& t : texts)
        check_one(t);

    // The link is never opened: set_peer only sorts the texts, and nothing
    // is sent. The last text plays the relay address.
    static const FuzzClock clock;
    zknet::RoomLink link(clock);
    link.impl->loopback_ok = size > 0 && (data[0] & 1);
    link.impl->public_address = "198.51.100.7:4000";
    std::string relay = texts.back();
    texts.pop_back();
    link.set_peer(texts, relay, size > 1 && (data[1] & 1));
    const zknet::RoomLink::Impl& s = *link.impl;
    if (s.peer_candidates.size() > 9)
        std::abort();
    for (const std::string& c : s.peer_candidates)
        if (zknet::canonical_address(c) != c || !zknet::is_usable_address(c, s.loopback_ok))
            std::abort();
    return 0;
}
