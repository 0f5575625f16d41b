// Ticks in nanoseconds and sleeps that do not round to milliseconds.
#include "platform/sdl/sdl3.h"

#include <cerrno>
#include <chrono>
#include <ctime>

namespace sdl3 {

namespace {

std::uint64_t steady_now()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Both the ticks and the absolute sleeps count from this, so a deadline made
// from get_ticks_ns() means the same instant to clock_nanosleep.
const std::uint64_t kBase = steady_now();

} // namespace

bool init(Uint32 flags)
{
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    return SDL_Init(flags) == 0;
}

std::uint64_t get_ticks_ns() { return steady_now() - kBase; }

std::uint64_t get_ticks() { return SDL_GetTicks64(); }

void delay_precise(std::uint64_t ns) { delay_until_ns(get_ticks_ns() + ns); }

void delay_until_ns(std::uint64_t deadline_ns)
{
    // steady_clock is CLOCK_MONOTONIC on Linux.
    std::uint64_t absolute = deadline_ns + kBase;
    timespec at{};
    at.tv_sec = static_cast<time_t>(absolute / 1000000000u);
    at.tv_nsec = static_cast<long>(absolute % 1000000000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

} // namespace sdl3
