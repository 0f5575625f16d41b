// The part of IP Helper that lists the machine's adapters and their
// addresses, on getifaddrs.
//
// GetAdaptersAddresses keeps its Windows shape: the caller hands in a
// buffer and its size, gets ERROR_BUFFER_OVERFLOW and the size needed when
// it is too small, and walks a linked list of adapters laid out inside the
// buffer. Names are UTF-16 as on Windows. What POSIX does not know is
// filled in plainly:
// - the friendly name and the adapter name are the interface's name, and
//   the description is empty;
// - the interface type is software loopback (24) for a loopback interface,
//   tunnel (131) for a point-to-point one, and Ethernet (6) otherwise;
// - an interface is up when it is up and running;
// - every address counts as preferred (IPv4 has no duplicate-address
//   detection here, and getifaddrs does not report IPv6's);
// - an address's on-link prefix length is counted from its netmask.
// Only unicast addresses exist in this subset; the flags that skip anycast,
// multicast and DNS-server entries are accepted and change nothing.
#pragma once

#include <cstdint>
#include <sys/socket.h>

namespace iphelper {

using ULONG = unsigned long;
using DWORD = uint32_t;
using WCHAR = char16_t;

enum : ULONG {
    NO_ERROR = 0,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_BUFFER_OVERFLOW = 111,
    ERROR_NO_DATA = 232,
};

enum : ULONG {
    GAA_FLAG_SKIP_UNICAST = 0x0001,
    GAA_FLAG_SKIP_ANYCAST = 0x0002,
    GAA_FLAG_SKIP_MULTICAST = 0x0004,
    GAA_FLAG_SKIP_DNS_SERVER = 0x0008,
    GAA_FLAG_SKIP_FRIENDLY_NAME = 0x0020,
};

enum : DWORD {
    IF_TYPE_ETHERNET_CSMACD = 6,
    IF_TYPE_SOFTWARE_LOOPBACK = 24,
    IF_TYPE_TUNNEL = 131,
};

enum IF_OPER_STATUS : int {
    IfOperStatusUp = 1,
    IfOperStatusDown = 2,
};

enum IP_DAD_STATE : int {
    IpDadStateInvalid = 0,
    IpDadStateTentative = 1,
    IpDadStateDuplicate = 2,
    IpDadStateDeprecated = 3,
    IpDadStatePreferred = 4,
};

struct SOCKET_ADDRESS {
    sockaddr* lpSockaddr;
    int iSockaddrLength;
};

struct IP_ADAPTER_UNICAST_ADDRESS {
    IP_ADAPTER_UNICAST_ADDRESS* Next;
    SOCKET_ADDRESS Address;
    IP_DAD_STATE DadState;
    uint8_t OnLinkPrefixLength;
};

struct IP_ADAPTER_ADDRESSES {
    IP_ADAPTER_ADDRESSES* Next;
    char* AdapterName;
    IP_ADAPTER_UNICAST_ADDRESS* FirstUnicastAddress;
    WCHAR* Description;
    WCHAR* FriendlyName;
    DWORD IfType;
    IF_OPER_STATUS OperStatus;
};

// Family AF_INET, AF_INET6 or AF_UNSPEC. NO_ERROR with the list in the
// buffer; ERROR_BUFFER_OVERFLOW with *SizePointer set to the size needed;
// ERROR_NO_DATA when there is no adapter; ERROR_INVALID_PARAMETER for a bad
// family or a null size; ERROR_NOT_ENOUGH_MEMORY when the system cannot
// list its interfaces.
ULONG GetAdaptersAddresses(ULONG Family, ULONG Flags, void* Reserved, IP_ADAPTER_ADDRESSES* AdapterAddresses,
    ULONG* SizePointer);

} // namespace iphelper
