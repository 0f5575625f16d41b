// Links: what carries the session's datagrams, and the test links that spoil
// another link's traffic.
#pragma once

#include "net/clock.h"
#include "platform/net/winsock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zknet {

// One datagram is one session packet. A link never blocks.
class Link {
public:
    // Hands one datagram over; it may be lost without a word.
    virtual void send(const unsigned char* data, size_t length) = 0;
    // Replaces `out` with the next waiting datagram, or returns false at once.
    virtual bool receive(std::vector<unsigned char>& out) = 0;
    // The session has accepted its peer: from now on the link may refuse
    // traffic from anyone else.
    virtual void settle() = 0;
    virtual ~Link() = default;
};

// One UDP socket and one peer. The owner opens and binds the socket; a
// guest's owner writes the host's address into `peer` and sets `settled`
// at once, while a host's link answers whoever sent the newest session
// packet until the session settles it.
class UdpLink : public Link {
public:
    struct State {
        winsock::SOCKET sock = winsock::INVALID_SOCKET;
        sockaddr_storage peer = {};
        int32_t peer_length = 0;
        sockaddr_storage sender = {};
        int32_t sender_length = 0;
        bool winsock_started = false;
        bool dual_stack = false;
    };

    std::unique_ptr<State> state;
    bool settled = false;

    UdpLink();
    ~UdpLink() override;
    UdpLink(const UdpLink&) = delete;
    UdpLink& operator=(const UdpLink&) = delete;

    void send(const unsigned char* data, size_t length) override;
    bool receive(std::vector<unsigned char>& out) override;
    void settle() override;

    // At most 256 reads; false when nothing acceptable was found in them.
    bool read_packet(std::vector<unsigned char>& out);
};

// Sends late, jittered and lost, with periodic delay spikes. Only what this
// side sends is delayed; a datagram waits in the queue until a send or a
// receive after its due time passes it on.
class LagLink : public Link {
public:
    struct Queued {
        double due_ms;
        std::vector<unsigned char> bytes;
    };

    Link* inner;
    double delay_ms;
    double jitter_ms;
    double loss;
    double spike_every_s;
    double spike_ms;
    double spike_for_s;
    double start_ms;
    uint32_t rng = 12345;
    std::vector<Queued> queue;
    const Clock* clock;

    LagLink(Link* inner, double delay_ms, double jitter_ms, double loss, double spike_every_s, double spike_ms,
        double spike_for_s, const Clock& clock = steady_clock());

    void send(const unsigned char* data, size_t length) override;
    bool receive(std::vector<unsigned char>& out) override;
    void settle() override;

private:
    // The next number of the link's generator, in [0, 1).
    double draw();
    void pass_due();
};

// Lets nothing through, either way, from drop_from_ms up to drop_until_ms of
// its clock; what arrives in that window is consumed and lost.
class DropLink : public Link {
public:
    Link* inner;
    double drop_from_ms;
    double drop_until_ms;
    const Clock* clock;

    DropLink(Link* inner, double drop_from_ms, double drop_until_ms, const Clock& clock = steady_clock());

    void send(const unsigned char* data, size_t length) override;
    bool receive(std::vector<unsigned char>& out) override;
    void settle() override;

private:
    bool dropping() const;
};

// "error " and the last Winsock error number.
std::string socket_error();

} // namespace zknet
