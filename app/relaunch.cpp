// Quit helpers and the relaunch.
#include "app/relaunch.h"

#include "platform/process/process.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// Bounds how long a quit can take and starts the program again when a record asks for it. Waiting
// on a thread's flag gives up after about 4 s, while the watchdog ends the process without waiting
// for other threads. Whichever way out reaches relaunch_once first sets this flag, and later
// callers return without spawning.
std::atomic<bool> relaunched{false};

} // namespace

bool wait_thread_done(bool& timed_out, const std::atomic<bool>& done, const char* name)
{
    for (int i = 0; i < 400 && !done.load(); ++i)
        SDL_Delay(10);
    if (!done.load()) {
        std::fprintf(stderr, "quitting: %s didn't stop\n", name);
        timed_out = true;
    }
    return done.load();
}

std::vector<std::string> relaunch_arguments(const std::vector<std::string>& argv)
{
    std::vector<std::string> kept;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i > 0 && argv[i] == "--game") {
            // Steps over the value too: {"p", "--game", "x", "-v"} becomes {"p", "-v"}.
            ++i;
            continue;
        }
        if (i > 0 && argv[i].rfind("--game=", 0) == 0)
            continue;
        kept.push_back(argv[i]);
    }
    return kept;
}

bool restart_program(const std::vector<std::string>& argv)
{
    const std::string program = proc::program_path();
    if (program.empty() || argv.empty())
        return false;
    // The arguments go to the new process as they are: no shell, no quoting.
    return proc::spawn(program, relaunch_arguments(argv));
}

void relaunch_once(const RelaunchRecord& record)
{
    // `wanted` is tested first, so a record that asks for nothing doesn't use up the one exchange.
    if (!record.wanted || relaunched.exchange(true))
        return;
    std::fprintf(stderr, "starting again (%s)\n", record.game.c_str());
    std::fflush(stderr);
    if (!restart_program(record.argv))
        std::fprintf(stderr, "couldn't start the game again: start it yourself\n");
}

void start_quit_watchdog(const RelaunchRecord& record)
{
    // The record is copied, as the thread can outlive the caller's.
    std::thread([record] {
        SDL_Delay(3000);
        std::fprintf(stderr, "quitting: letting go took over 3 s, ending here\n");
        relaunch_once(record);
        // _exit flushes no stdio buffers.
        std::fflush(stderr);
        ::_exit(0);
    }).detach();
}
