// Tools run by tests.
#include "tests/rend/support/tool_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// Spawns a program directly with posix_spawn, its standard output and error going to one file,
// then waits for it and turns its wait status into an exit code or -1.
extern char** environ;

namespace rendtest {

int run_tool(const std::vector<std::string>& args, const std::string& output)
{
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open: descriptor 2 then shares descriptor 1's file offset, so the streams
    // interleave.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace rendtest
