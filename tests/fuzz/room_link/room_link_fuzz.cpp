// Fuzzes what the room link reads from its socket: datagrams from the peer,
// answers from the STUN server and messages from the relay, sent for real
// over loopback to a link in virtual time.
//
// Byte 0 sets the link up: bit 0 asks the STUN server, bit 1 logs in to the
// relay, bit 2 hosts, bit 3 takes the relay only, bit 4 offers the peer's
// relay address. Then records follow: a byte saying who sends (bits 0-1:
// peer, STUN server, relay; bit 2: give the datagram the transaction id of
// the last request that sender got, so that answers reach their handlers;
// bits 4-7: tens of milliseconds to pass first), a 16-bit length and the
// datagram.
#include "net/room_link.h"
#include "tests/net/room/room_fixtures.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The id of the last STUN request among what the link sent this side.
void latest_request_id(roomtest::Peer& side, uint8_t (&id)[12], bool& known)
{
    for (const roomtest::Bytes& d : side.drain(0))
        if (d.size() >= 20 && zknet::stun_is_message(d.data(), d.size())) {
            std::memcpy(id, d.data() + 8, sizeof id);
            known = true;
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t setup = data[0];
    roomtest::ManualClock clock;
    roomtest::Peer sides[3];
    zknet::RoomLink link(clock);
    link.impl->loopback_ok = 1;
    std::string why;
    if (!link.open(why))
        return 0;
    if (setup & 1)
        link.use_stun(sides[1].address());
    if (setup & 2)
        link.use_relay(sides[2].address(), "user", "secret");
    link.set_peer({sides[0].address()}, setup & 16 ? sides[2].address() : "", setup & 4);
    link.impl->relay_only = setup >> 3 & 1;

    uint8_t ids[3][12] = {};
    bool known[3] = {};
    const std::string to = roomtest::loopback_of(link);
    size_t at = 1;
    roomtest::Bytes out;
    while (at + 3 <= size) {
        const uint8_t who = data[at];
        size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        roomtest::Bytes datagram(data + at + 3, data + at + 3 + length);
        at += 3 + length;

        clock.advance_ms(10.0 * (who >> 4));
        const int from = (who & 3) % 3;
        latest_request_id(sides[from], ids[from], known[from]);
        if (who & 4 && known[from] && datagram.size() >= 20)
            std::memcpy(datagram.data() + 8, ids[from], 12);
        sides[from].send_to(to, datagram);

        // Loopback hands the datagram over within the send; what the link
        // passes on is a session datagram.
        for (int i = 0; i < 8 && link.receive(out); ++i)
            if (out.size() < 4 || std::memcmp(out.data(), "ZKN", 3) != 0)
                std::abort();
        link.settle();
    }
    (void)link.status_text([](const std::string& a) { return a; });
    return 0;
}
