// This machine's address list: which adapter addresses are offered, and in
// what order.
#include "net/addresses.h"

#include "platform/net/adapters.h"

#include <cctype>
#include <cstdio>
#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zknet {

namespace {

// Virtual switches of virtual machines and container hosts, named anywhere
// in the name or description...
const char* const VIRTUAL_WORDS[] = {"vethernet", "virtualbox", "vmware", "vmnet", "docker", "wsl", "hyper-v", "vbox"};
// ...and the interface names that such hosts and tunnels begin with.
const char* const VIRTUAL_PREFIXES[] = {"virbr", "veth", "br-", "lxcbr", "lxdbr", "cni", "flannel", "podman", "utun"};

} // namespace

// Folds ASCII capitals, then looks for each word anywhere but for each prefix only at the start:
// "vEthernet (WSL)" matches by word, "br-12ab" by prefix, "my-br-0" not at all. An empty name
// counts as a real adapter.
bool is_virtual_adapter(const std::string& name)
{
    if (name.empty())
        return false;
    std::string s = name;
    // Both tables hold lower-case text, so a capital in a new entry would never match.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    for (const char* word : VIRTUAL_WORDS)
        if (s.find(word) != std::string::npos)
            return true;
    for (const char* prefix : VIRTUAL_PREFIXES)
        if (s.rfind(prefix, 0) == 0)
            return true;
    return false;
}

void add_local_v4(std::vector<LocalAddress> lists[2], const uint8_t address[4], const std::string& name,
    const std::string& description)
{
    if (address[0] == 127)
        return;
    if (address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == 0)
        return;
    std::vector<LocalAddress>& list = lists[address[0] == 169 && address[1] == 254 ? 1 : 0];
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    for (const LocalAddress& entry : list)
        if (entry.address == text)
            return;
    bool is_virtual = is_virtual_adapter(name) || is_virtual_adapter(description);
    list.push_back({text, name, is_virtual});
}

// Puts the address equal to route first, then real adapters before virtual ones. Equal ranks give
// false both ways, as a sort's comparison must.
bool local_address_before(const LocalAddress& a, const LocalAddress& b, const std::string& route)
{
    bool a_route = a.address == route;
    bool b_route = b.address == route;
    if (a_route && !b_route)
        return true;
    if (!a_route && !b_route)
        return !a.is_virtual && b.is_virtual;
    return false;
}

// On failure the list is empty; on_local_network then answers false for every address, and
// set_peer takes no masked candidate.
std::vector<LocalNetwork> local_networks()
{
    using namespace iphelper;
    std::vector<LocalNetwork> out;
    std::vector<std::max_align_t> buffer(16384 / sizeof(std::max_align_t));
    ULONG size = ULONG(buffer.size() * sizeof(std::max_align_t));
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // A call that finds the buffer too small writes the needed size into size, and the adapters
    // can change before the next call, hence several tries. The + 1 makes up for the rounding
    // down: with 16-byte units, 20008 bytes need 1251 units, not 1250.
    for (int ask = 0; ask < 3 && result == ERROR_BUFFER_OVERFLOW; ++ask) {
        if (ask > 0)
            buffer.resize(size / sizeof(std::max_align_t) + 1);
        result = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR)
        return out;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
        if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || a->IfType == IF_TYPE_TUNNEL)
            continue;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET || u->OnLinkPrefixLength == 0
                || u->OnLinkPrefixLength > 32)
                continue;
            uint8_t b[4];
            std::memcpy(b, &reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr)->sin_addr, 4);
            LocalNetwork n{uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3], u->OnLinkPrefixLength};
            if (std::find(out.begin(), out.end(), n) == out.end())
                out.push_back(n);
        }
    }
    return out;
}

bool on_local_network(const std::vector<LocalNetwork>& networks, uint32_t address)
{
    for (const LocalNetwork& n : networks) {
        uint32_t mask = n.prefix >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> n.prefix);
        if (n.prefix > 0 && (n.address & mask) == (address & mask))
            return true;
    }
    return false;
}

} // namespace zknet
