// UDP sockets on loopback for tests.
#include "tests/support/udp_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zktest {

int bind_loopback_udp(unsigned& port, bool close_on_exec)
{
    port = 0;
    int s = ::socket(AF_INET, SOCK_DGRAM | (close_on_exec ? SOCK_CLOEXEC : 0), 0);
    if (s < 0)
        return -1;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        ::close(s);
        return -1;
    }
    port = ntohs(a.sin_port);
    return s;
}

// One the system hands out, let go again at once.
unsigned free_udp_port()
{
    unsigned port = 0;
    int s = bind_loopback_udp(port);
    if (s >= 0)
        ::close(s);
    return port;
}

} // namespace zktest
