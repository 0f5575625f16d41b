// The part of Winsock 2 that the netplay code uses, on POSIX sockets.
//
// The calls keep Winsock's names, argument types and error reporting
// (SOCKET_ERROR plus WSAGetLastError with Winsock's error numbers), so the
// callers read as they would on Windows and the real library can stand
// behind the same names. They live in namespace winsock because POSIX has
// most of the names already; the byte-order helpers (htons, ntohs, ...) are
// the same on both sides and are used unqualified.
//
// Behaviour that differs on POSIX and is made to match Winsock:
// - socket() fails with WSANOTINITIALISED until WSAStartup has been called;
// - an IPv6 socket starts with IPV6_V6ONLY on (Winsock's default), whatever
//   the system's own default is, so a caller that wants one socket for both
//   families switches it off explicitly;
// - recvfrom() reports a datagram longer than the buffer as WSAEMSGSIZE (the
//   datagram is consumed), and a refusal reported by the far end (ICMP port
//   unreachable) as WSAECONNRESET;
// - every socket is close-on-exec, and SIGPIPE is ignored from the first
//   WSAStartup on.
#pragma once

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace winsock {

using SOCKET = int;
using WORD = uint16_t;
using u_long = unsigned long;

constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
};

// Winsock's error numbers, so texts such as "error 10048" read the same on
// every platform.
enum : int {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTUNREACH = 10065,
    WSAVERNOTSUPPORTED = 10092,
    WSANOTINITIALISED = 10093,
    WSATYPE_NOT_FOUND = 10109,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// Starts the network for one user; every successful start needs its
// WSACleanup. Returns 0, or WSAVERNOTSUPPORTED for a version below 2.
int WSAStartup(WORD version, WSADATA* data);
int WSACleanup();
// The error of this thread's last failed call.
int WSAGetLastError();

SOCKET socket(int family, int type, int protocol);
int closesocket(SOCKET s);
int setsockopt(SOCKET s, int level, int name, const char* value, int length);
// Only FIONBIO (non-blocking when *argument is not 0) is supported.
int ioctlsocket(SOCKET s, long command, u_long* argument);
int bind(SOCKET s, const sockaddr* address, int length);
int connect(SOCKET s, const sockaddr* address, int length);
int getsockname(SOCKET s, sockaddr* address, int* length);
int sendto(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int to_length);
int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* from_length);

// 0 on success, else a Winsock error number (also left for WSAGetLastError).
int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result);
void freeaddrinfo(addrinfo* result);

int inet_pton(int family, const char* text, void* address);
const char* inet_ntop(int family, const void* address, char* text, size_t size);

} // namespace winsock
