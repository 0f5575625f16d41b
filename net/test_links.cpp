// The test links: late, jittered and lost datagrams, and a window of silence.
#include "net/link.h"

#include <cmath>

namespace zknet {

LagLink::LagLink(Link* inner, double delay_ms, double jitter_ms, double loss, double spike_every_s, double spike_ms,
    double spike_for_s, const Clock& clock)
    : inner(inner), delay_ms(delay_ms), jitter_ms(jitter_ms), loss(loss), spike_every_s(spike_every_s),
      spike_ms(spike_ms), spike_for_s(spike_for_s), start_ms(clock.now_ms()), clock(&clock)
{
}

// A linear congruential step. The low bits of such a generator are the poorest, so 8 are shifted
// out; with a 32-bit rng the 24 left, divided by 2^24, give a value from 0 up to but not including
// 1.
double LagLink::draw()
{
    rng = rng * 1664525u + 1013904223u;
    return double(rng >> 8) / 16777216.0;
}

void LagLink::pass_due()
{
    double now = clock->now_ms();
    // Entries still waiting move down over those sent, so the queue keeps its order; a jittered
    // packet may still leave before an older one.
    size_t kept = 0;
    for (size_t i = 0; i < queue.size(); ++i) {
        if (queue[i].due_ms <= now) {
            inner->send(queue[i].bytes.data(), queue[i].bytes.size());
        } else {
            if (kept != i)
                queue[kept] = std::move(queue[i]);
            ++kept;
        }
    }
    queue.resize(kept);
}

void LagLink::send(const unsigned char* data, size_t length)
{
    pass_due();
    // As draw() stays below 1, a loss of 0 loses nothing and 1 loses everything.
    if (loss > draw())
        return;
    double delay = delay_ms + draw() * jitter_ms;
    double now = clock->now_ms();
    if (spike_every_s > 0) {
        double t = (now - start_ms) / 1000;
        // The spike sits at the end of each period: every 10 s for 2 s means seconds 8 to 10. Its
        // delay replaces the usual one.
        if (std::fmod(t, spike_every_s) >= spike_every_s - spike_for_s)
            delay = spike_ms + draw() * jitter_ms;
    }
    queue.push_back({now + delay, std::vector<unsigned char>(data, data + length)});
    pass_due();
}

bool LagLink::receive(std::vector<unsigned char>& out)
{
    pass_due();
    return inner->receive(out);
}

void LagLink::settle()
{
    inner->settle();
}

DropLink::DropLink(Link* inner, double drop_from_ms, double drop_until_ms, const Clock& clock)
    : inner(inner), drop_from_ms(drop_from_ms), drop_until_ms(drop_until_ms), clock(&clock)
{
}

bool DropLink::dropping() const
{
    double now = clock->now_ms();
    return drop_from_ms <= now && now < drop_until_ms;
}

void DropLink::send(const unsigned char* data, size_t length)
{
    if (!dropping())
        inner->send(data, length);
}

bool DropLink::receive(std::vector<unsigned char>& out)
{
    // Packets read during the window are thrown away, so they don't turn up in a burst once it
    // closes.
    while (inner->receive(out)) {
        if (!dropping())
            return true;
    }
    return false;
}

void DropLink::settle()
{
    inner->settle();
}

} // namespace zknet
