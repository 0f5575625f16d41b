// The adapter list of IP Helper on getifaddrs.
#include "platform/net/adapters.h"

#include <cstddef>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace iphelper {

namespace {

// One entry per interface, gathered from getifaddrs before anything is written to the caller's
// buffer. The entries at the same index in addresses and prefixes belong together, so both must
// grow in step.
struct Interface {
    std::string name;
    unsigned flags = 0;
    std::vector<std::vector<uint8_t>> addresses;  // sockaddr bytes
    std::vector<uint8_t> prefixes;                // one per address
};

// The leading one bits of a netmask; 0 without one.
uint8_t prefix_length(const sockaddr* mask, int family)
{
    // A mask of another family would be read at the wrong offset, so it counts as no mask.
    if (!mask || mask->sa_family != family)
        return 0;
    const uint8_t* bytes = family == AF_INET
        ? reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr)
        : reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    size_t length = family == AF_INET ? 4 : 16;
    uint8_t n = 0;
    for (size_t i = 0; i < length; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            if (!(bytes[i] >> bit & 1))
                return n;
            ++n;
        }
    return n;
}

// Interface names are bytes, UTF-8 as a rule; anything that does not
// decode becomes U+FFFD.
std::u16string utf16_of(const std::string& s)
{
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0xFFFD;
        // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or
        // an impossible lead. A sequence that would run past the end of the string is treated the
        // same way.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            ++i;
        } else {
            // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F
            // for three, 0x07 for four. C3 A9 gives 3, then 3 << 6 | 0x29 = U+00E9.
            cp = n == 1 ? c : c & (0x7F >> n);
            bool ok = true;
            for (size_t k = 1; k < n; ++k) {
                unsigned char d = static_cast<unsigned char>(s[i + k]);
                ok &= (d >> 6) == 2;
                cp = cp << 6 | (d & 0x3F);
            }
            // The smallest code point each length may carry, indexed by n; it rejects overlong
            // forms such as C0 80.
            static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (!ok || cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                cp = 0xFFFD;
                // Only one byte is skipped after a bad sequence, so a valid character starting
                // right behind the bad lead byte is still decoded.
                ++i;
            } else {
                i += n;
            }
        }
        // Beyond the 16-bit range a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600,
        // which splits into D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

// Rounds up to a multiple of the strictest fundamental alignment, so any struct can follow any
// string in the buffer. With an alignment of 16, 1 becomes 16 and 17 becomes 32. The mask works
// because alignments are powers of two.
size_t align(size_t n)
{
    return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
}

} // namespace

ULONG GetAdaptersAddresses(ULONG Family, ULONG Flags, void*, IP_ADAPTER_ADDRESSES* AdapterAddresses, ULONG* SizePointer)
{
    if (!SizePointer || (Family != AF_INET && Family != AF_INET6 && Family != AF_UNSPEC))
        return ERROR_INVALID_PARAMETER;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return ERROR_NOT_ENOUGH_MEMORY;

    // getifaddrs gives one entry per address; adapters are kept in the
    // order their first entry came.
    std::vector<Interface> interfaces;
    for (ifaddrs* e = list; e; e = e->ifa_next) {
        if (!e->ifa_name)
            continue;
        // Points into the vector, so it is good for this pass only: a later push_back may move the
        // elements.
        Interface* it = nullptr;
        for (Interface& known : interfaces)
            if (known.name == e->ifa_name)
                it = &known;
        if (!it) {
            interfaces.push_back({e->ifa_name, e->ifa_flags, {}, {}});
            it = &interfaces.back();
        }
        // The interface is already recorded here, so one without a matching address still appears,
        // with an empty address list.
        if (!e->ifa_addr || (Flags & GAA_FLAG_SKIP_UNICAST))
            continue;
        int family = e->ifa_addr->sa_family;
        if ((family != AF_INET && family != AF_INET6) || (Family != AF_UNSPEC && ULONG(family) != Family))
            continue;
        size_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        const auto* bytes = reinterpret_cast<const uint8_t*>(e->ifa_addr);
        it->addresses.emplace_back(bytes, bytes + size);
        it->prefixes.push_back(prefix_length(e->ifa_netmask, family));
    }
    // Names and addresses have been copied by now; nothing below may refer to the list.
    freeifaddrs(list);
    if (interfaces.empty())
        return ERROR_NO_DATA;

    std::vector<std::u16string> names;
    size_t needed = 0;
    for (const Interface& it : interfaces) {
        // A skipped friendly name is still laid out as an empty string, so FriendlyName is never
        // null.
        names.push_back(Flags & GAA_FLAG_SKIP_FRIENDLY_NAME ? std::u16string() : utf16_of(it.name));
        // This sum must match the take() calls below, piece by piece and each rounded separately.
        // A field added there without its share here would write past the end of the buffer.
        needed += align(sizeof(IP_ADAPTER_ADDRESSES)) + align(it.name.size() + 1)
            + align((names.back().size() + 1) * sizeof(WCHAR)) + align(sizeof(WCHAR));
        for (const auto& a : it.addresses)
            needed += align(sizeof(IP_ADAPTER_UNICAST_ADDRESS)) + align(a.size());
    }
    // The interfaces are listed afresh on every call, so the size needed may have grown since the
    // caller asked; a caller should be ready to get this result more than once.
    if (!AdapterAddresses || *SizePointer < needed) {
        *SizePointer = ULONG(needed);
        return ERROR_BUFFER_OVERFLOW;
    }

    auto* base = reinterpret_cast<uint8_t*>(AdapterAddresses);
    // The zeros do real work: they end both linked lists, leave FirstUnicastAddress null without
    // addresses, and terminate the empty description.
    std::memset(base, 0, needed);
    size_t at = 0;
    // Hands out the next piece of the buffer. Offsets stay aligned, so the pointers are aligned as
    // long as the caller's buffer is.
    auto take = [&](size_t size) {
        uint8_t* p = base + at;
        at += align(size);
        return p;
    };
    IP_ADAPTER_ADDRESSES* previous = nullptr;
    for (size_t i = 0; i < interfaces.size(); ++i) {
        const Interface& it = interfaces[i];
        auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(take(sizeof(IP_ADAPTER_ADDRESSES)));
        adapter->AdapterName = reinterpret_cast<char*>(take(it.name.size() + 1));
        std::memcpy(adapter->AdapterName, it.name.c_str(), it.name.size() + 1);
        adapter->FriendlyName = reinterpret_cast<WCHAR*>(take((names[i].size() + 1) * sizeof(WCHAR)));
        std::memcpy(adapter->FriendlyName, names[i].c_str(), (names[i].size() + 1) * sizeof(WCHAR));
        adapter->Description = reinterpret_cast<WCHAR*>(take(sizeof(WCHAR)));
        // Loopback is tested first, so it wins if an interface carries both flags.
        adapter->IfType = it.flags & IFF_LOOPBACK      ? IF_TYPE_SOFTWARE_LOOPBACK
            : it.flags & IFF_POINTOPOINT ? IF_TYPE_TUNNEL
                                         : IF_TYPE_ETHERNET_CSMACD;
        adapter->OperStatus = (it.flags & IFF_UP) && (it.flags & IFF_RUNNING) ? IfOperStatusUp : IfOperStatusDown;
        IP_ADAPTER_UNICAST_ADDRESS* last = nullptr;
        for (size_t k = 0; k < it.addresses.size(); ++k) {
            const auto& a = it.addresses[k];
            auto* u = reinterpret_cast<IP_ADAPTER_UNICAST_ADDRESS*>(take(sizeof(IP_ADAPTER_UNICAST_ADDRESS)));
            u->Address.lpSockaddr = reinterpret_cast<sockaddr*>(take(a.size()));
            std::memcpy(u->Address.lpSockaddr, a.data(), a.size());
            u->Address.iSockaddrLength = int(a.size());
            u->DadState = IpDadStatePreferred;
            u->OnLinkPrefixLength = it.prefixes[k];
            (last ? last->Next : adapter->FirstUnicastAddress) = u;
            last = u;
        }
        // The first adapter lies at the start of the buffer.
        if (previous)
            previous->Next = adapter;
        previous = adapter;
    }
    return NO_ERROR;
}

} // namespace iphelper
