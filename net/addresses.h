// Network addresses as text, and this machine's local address list.
//
// The netplay code keeps every address as text: an IPv4 address in dotted
// decimal or an IPv6 address in brackets, then ":" and the port. The form
// that address_text writes is the normal one (lower-case IPv6 with "::",
// IPv4-mapped IPv6 as plain IPv4); texts from outside are passed through
// canonical_address before they are compared.
#pragma once

#include "platform/net/winsock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zknet {

struct StunAddress;

// This machine's IPv4 address on its default route, without a port; empty
// when there is none.
std::string route_address();
// The address without its port (without brackets for IPv6).
std::string host_part(const std::string& text);
// A socket address to send to. With dual_stack (the socket is an IPv6 one
// that also carries IPv4) IPv4 hosts become IPv4-mapped IPv6 addresses and
// IPv6 hosts are accepted; without it only IPv4 hosts are.
bool parse_address(const std::string& text, bool dual_stack, sockaddr_storage& out, int& length);
// The normal text of a socket address (the sender of a datagram).
std::string address_text(const sockaddr_storage& address);
// The normal form of an address text; empty when it is no address.
std::string canonical_address(const std::string& text);
// 10/8, 172.16/12, 192.168/16 and 169.254/16, and IPv6 in fc00::/7 and fe::.
bool is_private_address(const std::string& text);
// Whether an address that the other side offered is worth sending to.
bool is_usable_address(const std::string& text, bool loopback_ok);
// An address read from a STUN attribute, as text (IPv6 without "::").
std::string endpoint_text(const StunAddress& address);
// The first address of a host name, IPv4 preferred, with the port; empty
// when the name does not resolve. Blocks while the resolver works.
std::string resolve(const std::string& host, unsigned port);

// One of this machine's IPv4 addresses, offered to a peer or shown to the
// player who hosts.
struct LocalAddress {
    std::string address;  // dotted decimal, no port
    std::string adapter;  // the adapter's friendly name, UTF-8
    bool is_virtual = false;
};

// Adds one adapter address (network byte order) to lists[0] (ordinary) or
// lists[1] (link-local 169.254/16); loopback and 0.0.0.0 are left out, and
// an address is listed once per list.
void add_local_v4(std::vector<LocalAddress> lists[2], const uint8_t address[4], const std::string& name,
    const std::string& description);
// Whether an adapter's name or description names a virtual switch or
// tunnel of a virtual machine or container host.
bool is_virtual_adapter(const std::string& name);
// The order for a stable sort: the route address first, then real
// adapters, then virtual ones.
bool local_address_before(const LocalAddress& a, const LocalAddress& b, const std::string& route);

// One IPv4 network this machine is on: an adapter's address (first octet in
// the top byte) and the length of its on-link prefix.
struct LocalNetwork {
    uint32_t address = 0;
    uint8_t prefix = 0;
    bool operator==(const LocalNetwork&) const = default;
};
// The networks of the adapters that are up, loopback and tunnels left out,
// and addresses whose prefix is not known.
std::vector<LocalNetwork> local_networks();
// Whether the address lies on one of the networks.
bool on_local_network(const std::vector<LocalNetwork>& networks, uint32_t address);

} // namespace zknet
