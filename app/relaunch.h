// Waiting for the threads at quit, the quit watchdog, and starting the
// program again for another game.
#pragma once

#include <atomic>
#include <string>
#include <vector>

// Up to 400 x 10 ms for the flag; "quitting: <name> didn't stop" and
// `timed_out` set when it stays clear. Returns the flag.
bool wait_thread_done(bool& timed_out, const std::atomic<bool>& done, const char* name);

struct RelaunchRecord {
    bool wanted = false;
    std::string game;
    std::vector<std::string> argv;
};

// The command line of the new process: the same, less any game choice, so
// that it takes the game from the settings.
std::vector<std::string> relaunch_arguments(const std::vector<std::string>& argv);
bool restart_program(const std::vector<std::string>& argv);
// At most once per process, whoever asks first (the quit or the watchdog).
void relaunch_once(const RelaunchRecord& record);
// A detached thread that ends the process 3 s from now.
void start_quit_watchdog(const RelaunchRecord& record);
