// The time source of the session and the links.
#pragma once

#include <cstdint>

namespace zknet {

// The session measures its frame steps with it and the test links time their
// delays and windows by it. The program uses the steady clock; tests hand in
// a clock they move themselves, so hand-shakes, time-outs and stalls run in
// virtual time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t now_ns() const = 0;
    double now_ms() const { return double(now_ns()) / 1e6; }
};

// The process's steady clock; it has no state of its own.
const Clock& steady_clock();

} // namespace zknet
