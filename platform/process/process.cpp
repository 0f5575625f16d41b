// Terminals, the program's path, the start of another process and plain
// stop signals.
#include "platform/process/process.h"

#include <climits>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace proc {

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

const char* null_device() { return "/dev/null"; }

std::string program_path()
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "";
    return std::string(buffer, static_cast<size_t>(n));
}

bool spawn(const std::string& path, const std::vector<std::string>& argv)
{
    if (path.empty() || argv.empty())
        return false;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    // Whatever the program holds open (sockets, the log, the audio device)
    // stays its own, even where a library forgot close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int result = posix_spawn(&pid, path.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0;
}

struct PlainStopSignals::Saved {
    struct sigaction term {}, interrupt{};
};

PlainStopSignals::PlainStopSignals() : saved_(std::make_unique<Saved>())
{
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(SIGTERM, &plain, &saved_->term);
    sigaction(SIGINT, &plain, &saved_->interrupt);
}

PlainStopSignals::~PlainStopSignals()
{
    sigaction(SIGTERM, &saved_->term, nullptr);
    sigaction(SIGINT, &saved_->interrupt, nullptr);
}

} // namespace proc
