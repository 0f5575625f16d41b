// The Winsock 2 subset on POSIX sockets: calls, error numbers, start count.
#include "platform/net/winsock.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace winsock {

namespace {

// Winsock counts its starts per process; so does this layer.
std::atomic<int> starts{0};
// Makes the first successful WSAStartup alone install the SIGPIPE setting; WSACleanup does not
// undo it.
std::atomic<bool> sigpipe_ignored{false};
// Written on failure only; a successful call leaves the previous error in place, so it means
// something only right after a call has failed.
thread_local int last_error = 0;

// Maps errno to Winsock's numbers. Several values may share one result, and an errno not listed
// becomes WSAEINVAL.
int from_errno(int e)
{
    switch (e) {
    case EINTR: return WSAEINTR;
    // A descriptor that is not open is reported like one that is not a socket, so callers see
    // WSAENOTSOCK for both.
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    // Where both names have the same value, a second case label would not compile.
    case EAGAIN:
#endif
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
    }
}

// Must run straight after the failing call, before anything else can change errno. Returns
// SOCKET_ERROR so callers can return its result directly.
int fail_errno()
{
    last_error = from_errno(errno);
    return SOCKET_ERROR;
}

int fail_with(int error)
{
    last_error = error;
    return SOCKET_ERROR;
}

// Resolver failures have their own codes, apart from errno. Only EAI_SYSTEM refers to errno, so
// this too must run right after the lookup.
int from_gai(int code)
{
    switch (code) {
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return WSAHOST_NOT_FOUND;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_SERVICE: return WSATYPE_NOT_FOUND;
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_SYSTEM: return from_errno(errno);
    default: return WSANO_RECOVERY;
    }
}

} // namespace

int WSAStartup(WORD version, WSADATA* data)
{
    // The major version is in the low byte: 0x0202 passes, 0x0101 is refused. A refusal is
    // returned directly and leaves both the start count and the last error alone.
    if ((version & 0xFF) < 2)
        return WSAVERNOTSUPPORTED;
    // A write to a closed stream socket must come back as an error, as it
    // does on Windows, not end the process.
    if (!sigpipe_ignored.exchange(true)) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, nullptr);
    }
    starts.fetch_add(1);
    if (data) {
        // Version 2.2 is reported whatever version of 2 or above was asked for.
        data->wVersion = 0x0202;
        data->wHighVersion = 0x0202;
    }
    return 0;
}

int WSACleanup()
{
    int count = starts.load();
    // A failed exchange reloads count, so the test runs again on the fresh value. If two threads
    // clean up a count of 1, one takes it to 0 and the other gets WSANOTINITIALISED; the count
    // cannot go negative.
    while (count > 0 && !starts.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0)
        return fail_with(WSANOTINITIALISED);
    // Reaching zero closes no sockets; it only makes socket() and getaddrinfo() refuse until the
    // next start.
    return 0;
}

int WSAGetLastError()
{
    return last_error;
}

SOCKET socket(int family, int type, int protocol)
{
    if (starts.load() <= 0) {
        last_error = WSANOTINITIALISED;
        return INVALID_SOCKET;
    }
    // Setting close-on-exec in the call itself leaves no gap in which another thread could fork
    // and exec with the descriptor open.
    int s = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (s < 0) {
        fail_errno();
        return INVALID_SOCKET;
    }
    if (family == AF_INET6) {
        int on = 1;
        if (::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) {
            // The error is saved before close(), which may overwrite errno.
            fail_errno();
            ::close(s);
            return INVALID_SOCKET;
        }
    }
    return s;
}

int closesocket(SOCKET s)
{
    return ::close(s) == 0 ? 0 : fail_errno();
}

int setsockopt(SOCKET s, int level, int name, const char* value, int length)
{
    // A negative length would turn into a huge unsigned one in the cast, so it is refused first.
    // The other calls that take lengths do the same.
    if (length < 0)
        return fail_with(WSAEFAULT);
    return ::setsockopt(s, level, name, value, socklen_t(length)) == 0 ? 0 : fail_errno();
}

int ioctlsocket(SOCKET s, long command, u_long* argument)
{
    // FIONBIO is cast because its type differs between systems while command is a long.
    if (command != long(FIONBIO))
        return fail_with(WSAEINVAL);
    if (!argument)
        return fail_with(WSAEFAULT);
    int flags = ::fcntl(s, F_GETFL);
    if (flags < 0)
        return fail_errno();
    // Changes O_NONBLOCK alone and keeps the other status flags, which is why they are read first.
    flags = *argument ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return ::fcntl(s, F_SETFL, flags) == 0 ? 0 : fail_errno();
}

int bind(SOCKET s, const sockaddr* address, int length)
{
    if (length < 0)
        return fail_with(WSAEFAULT);
    return ::bind(s, address, socklen_t(length)) == 0 ? 0 : fail_errno();
}

int connect(SOCKET s, const sockaddr* address, int length)
{
    if (length < 0)
        return fail_with(WSAEFAULT);
    if (::connect(s, address, socklen_t(length)) == 0)
        return 0;
    // A non-blocking connect that goes on in the background is, in
    // Winsock's words, a would-block.
    if (errno == EINPROGRESS)
        return fail_with(WSAEWOULDBLOCK);
    return fail_errno();
}

int getsockname(SOCKET s, sockaddr* address, int* length)
{
    if (!length || *length < 0)
        return fail_with(WSAEFAULT);
    // On entry the length is the room at address, on return the size of the name. The copy is
    // needed because socklen_t and int are different types.
    socklen_t n = socklen_t(*length);
    if (::getsockname(s, address, &n) != 0)
        return fail_errno();
    *length = int(n);
    return 0;
}

int sendto(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int to_length)
{
    if (length < 0 || to_length < 0)
        return fail_with(WSAEFAULT);
    // MSG_NOSIGNAL keeps a write to a closed stream from raising SIGPIPE, whatever the process has
    // since done with that signal.
    ssize_t n = ::sendto(s, data, size_t(length), flags | MSG_NOSIGNAL, to, socklen_t(to_length));
    if (n < 0) {
        // A connected UDP socket can learn of an earlier datagram's refusal on a send too, so it
        // is translated as in recvfrom().
        if (errno == ECONNREFUSED)
            return fail_with(WSAECONNRESET);
        return fail_errno();
    }
    return int(n);
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* from_length)
{
    // from may be null when the sender is of no interest; from_length is then ignored. With from
    // given, from_length must hold the room there.
    if (length < 0 || (from && (!from_length || *from_length < 0)))
        return fail_with(WSAEFAULT);
    socklen_t n = from ? socklen_t(*from_length) : 0;
    // MSG_TRUNC makes the call return the datagram's real length, so a
    // datagram longer than the buffer is seen; like Winsock, it is then
    // consumed and reported as WSAEMSGSIZE.
    ssize_t got = ::recvfrom(s, buffer, size_t(length), flags | MSG_TRUNC, from, from ? &n : nullptr);
    if (got < 0) {
        // On a UDP socket the refusal of an earlier datagram by the far end
        // is what Winsock calls a reset.
        if (errno == ECONNREFUSED)
            return fail_with(WSAECONNRESET);
        return fail_errno();
    }
    // Stored before the size check, so the sender is known even for a datagram that was too long.
    if (from)
        *from_length = int(n);
    // With a 512-byte buffer and a 1500-byte datagram, got is 1500: the buffer holds the first 512
    // bytes and the call fails.
    if (got > length)
        return fail_with(WSAEMSGSIZE);
    return int(got);
}

int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    // Unlike the socket calls, this returns the error number itself rather than SOCKET_ERROR, so
    // it is both stored and returned.
    if (starts.load() <= 0) {
        last_error = WSANOTINITIALISED;
        return WSANOTINITIALISED;
    }
    int code = ::getaddrinfo(node, service, hints, result);
    if (code == 0)
        return 0;
    last_error = from_gai(code);
    return last_error;
}

void freeaddrinfo(addrinfo* result)
{
    // Accepts null, which POSIX does not promise for its own freeaddrinfo.
    if (result)
        ::freeaddrinfo(result);
}

int inet_pton(int family, const char* text, void* address)
{
    // Gives 1 for a parsed address, 0 for text that is not one and -1 for an unknown family. Only
    // -1 sets the last error, so callers must test for 1 rather than for nonzero.
    int r = ::inet_pton(family, text, address);
    if (r < 0)
        last_error = WSAEAFNOSUPPORT;
    return r;
}

const char* inet_ntop(int family, const void* address, char* text, size_t size)
{
    const char* r = ::inet_ntop(family, address, text, socklen_t(size));
    // Null means failure; a text buffer that is too small (ENOSPC) is reported as WSAEINVAL.
    if (!r)
        last_error = errno == ENOSPC ? WSAEINVAL : from_errno(errno);
    return r;
}

} // namespace winsock
