// The steady clock behind the session and the links.
#include "net/clock.h"

#include <chrono>

namespace zknet {

namespace {

class SteadyClock final : public Clock {
public:
    int64_t now_ns() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

const SteadyClock steady;

} // namespace

const Clock& steady_clock()
{
    return steady;
}

} // namespace zknet
