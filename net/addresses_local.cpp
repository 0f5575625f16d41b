// This machine's address list: which adapter addresses are offered, and in
// what order.
#include "net/addresses.h"

#include <cctype>
#include <cstdio>

namespace zknet {

namespace {

// Virtual switches of virtual machines and container hosts, named anywhere
// in the name or description...
const char* const VIRTUAL_WORDS[] = {"vethernet", "virtualbox", "vmware", "vmnet", "docker", "wsl", "hyper-v", "vbox"};
// ...and the interface names that such hosts and tunnels begin with.
const char* const VIRTUAL_PREFIXES[] = {"virbr", "veth", "br-", "lxcbr", "lxdbr", "cni", "flannel", "podman", "utun"};

} // namespace

bool is_virtual_adapter(const std::string& name)
{
    if (name.empty())
        return false;
    std::string s = name;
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

} // namespace zknet
