// The tests' STUN server: Binding requests in, Binding successes with an
// XOR-MAPPED-ADDRESS out.
#include "tests/support/lobby/stun_responder.h"

#include "net/stun.h"
#include "tests/support/udp_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace zktest {

// Runs a small STUN server on its own thread from construction to destruction. The constructor
// binds a loopback UDP socket, and the thread reads one datagram at a time and sends back the
// sender's own address and port. Only the atomic stop flag and answer count change while both
// threads run.
StunResponder::StunResponder()
{
    sock = bind_loopback_udp(port, true);
    thread = std::thread([this] {
        uint8_t buffer[2048];
        while (!stop.load()) {
            pollfd p = {sock, POLLIN, 0};
            // The 50 ms limit lets the loop look at the stop flag even when no datagram comes.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            sockaddr_in from = {};
            socklen_t from_length = sizeof from;
            ssize_t n = ::recvfrom(sock, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
            if (n <= 0)
                continue;
            std::optional<zknet::StunMessage> request = zknet::stun_parse(buffer, size_t(n));
            if (!request || request->type != zknet::STUN_BINDING)
                continue;
            zknet::StunMessage answer;
            answer.type = zknet::STUN_BINDING_OK;
            answer.id = request->id;
            // Port and address XORed with the magic cookie.
            uint16_t xport = ntohs(from.sin_port) ^ 0x2112;
            uint8_t address[4];
            std::memcpy(address, &from.sin_addr, 4);
            // A zero byte, 1 for IPv4, then the masked port with its high byte first: port 5000
            // (0x1388) becomes 0x329A.
            std::vector<uint8_t> value = {0, 1, uint8_t(xport >> 8), uint8_t(xport)};
            for (int i = 0; i < 4; ++i)
                value.push_back(address[i] ^ zknet::STUN_COOKIE[i]);
            zknet::stun_add(answer, zknet::ATTR_XOR_MAPPED_ADDRESS, value);
            std::vector<uint8_t> bytes = zknet::stun_encode(answer, {});
            ::sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), from_length);
            ++answers;
        }
    });
}

StunResponder::~StunResponder()
{
    stop.store(true);
    // Joining before the close keeps the thread from using a closed descriptor.
    thread.join();
    ::close(sock);
}

std::string StunResponder::address() const
{
    return "127.0.0.1:" + std::to_string(port);
}

} // namespace zktest
