// Runs the program for a test.
#include "tests/app/run_program.h"

#include "tests/support/files.h"

#include <chrono>
#include <fstream>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Starts programs as child processes for tests, waits for them within a time limit and collects
// their exit status and output. run_program does the spawning and waiting. start_side puts
// together the command and environment of one online player and hands them to run_program on a
// thread of its own, so several players can run at once. The remaining functions fill in
// environment defaults and read or compare the frame hashes that runs leave behind.
extern char** environ;

namespace apptest {

// args must hold at least the program, which is looked up on PATH when its name has no slash. A
// failed start returns status -1 with the reason as output.
Run run_program(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env,
                const std::string& output_path, int seconds)
{
    // Inherited variables named in env are left out first and those with a value added afterwards,
    // so none appears twice and one without a value disappears.
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (!env.count(v.substr(0, v.find('='))))
            vars.push_back(v);
    }
    for (const auto& [name, value] : env)
        if (value)
            vars.push_back(name + "=" + *value);
    // These arrays point into the strings of vars and all, so both vectors must be complete before
    // their pointers are taken and must live until the spawn.
    std::vector<char*> envp, argv;
    for (auto& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = args;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reading standard input gives end of file at once, so a child can't hang waiting for a
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This has to follow the opening of descriptor 1. Sharing one open file, both streams also
    // share its offset and don't overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Its own process group, so that a time-out ends its children too.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered like the child's own pid, which is what lets the time-out
    // kill -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    Run run;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns its error number directly, so rc and not errno goes to strerror.
    if (rc != 0) {
        run.output = std::string("could not start ") + args[0] + ": " + std::strerror(rc);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        // WNOHANG makes this return 0 while the child runs, which leads on to the deadline check
        // and a short sleep.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            return run;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            // Waiting once more after the kill reaps the child, so it doesn't stay behind as a
            // zombie.
            waitpid(pid, &status, 0);
            run.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child ended by a signal keeps status -1, as does one that timed out.
    if (!run.timed_out && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    // The file is read after the wait, so a timed-out run also returns what it had written.
    run.output = zktest::read_text(output_path);
    return run;
}

// emplace keeps entries that exist, including those without a value that ask for removal. DISPLAY
// is added without one, so the child doesn't see the test's display.
void add_headless(std::map<std::string, std::optional<std::string>>& env)
{
    env.emplace("SDL_VIDEODRIVER", "dummy");
    env.emplace("SDL_AUDIODRIVER", "dummy");
    env.emplace("DISPLAY", std::nullopt);
    env.emplace("ZK4PLAY_HIDDEN", "1");
    env.emplace("ZK4PLAY_NO_DIALOGS", "1");
    env.emplace("ZK4PLAY_NO_LOG_FILE", "1");
}

std::future<Run> start_side(std::map<std::string, std::optional<std::string>> env, const std::string& data,
                            const std::string& fields, const std::string& screen, int seconds,
                            const std::vector<std::string>& quit_on)
{
    // Assigned outright, unlike the defaults below: the data folder always comes from the
    // parameter.
    env["ZK4_DATA"] = data;
    env.try_emplace("SDL_AUDIODRIVER", "dummy");
    env.try_emplace("SDL_VIDEODRIVER", std::nullopt);
    env.try_emplace("ZK4PLAY_SIZE", "320x240");
    env.try_emplace("ZK4PLAY_NO_DIALOGS", "1");
    env.try_emplace("ZK4PLAY_NO_RELAUNCH", "1");
    env.try_emplace("ZK4PLAY_NO_LOG_FILE", std::nullopt);
    env.try_emplace("ZK_LOBBY", std::nullopt);
    env.try_emplace("ZK_LANG", std::nullopt);
    const std::string out = data + ".out";
    // The sides draw on the CPU: the GPU's own cases cover its drawing, and
    // on the software Vulkan device a side's drawing costs more CPU than its
    // whole match.
    std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 " + screen};
    if (!quit_on.empty()) {
        // Each text is looked for below the line where the one before it was
        // found; the wait stops early when the program ends by itself.
        const std::string script = "log=$1; shift; texts=\n"
                                   "while [ \"$1\" != -- ]; do texts=\"$texts$1\n\"; shift; done; shift\n"
                                   "\"$@\" & pid=$!\n"
                                   "printf '%s' \"$texts\" | {\n"
                                   "  from=1\n"
                                   "  while IFS= read -r text; do\n"
                                   "    while kill -0 $pid 2>/dev/null; do\n"
                                   "      at=$(tail -n +$from \"$log\" 2>/dev/null | grep -nF -m1 -- \"$text\" | cut -d: -f1)\n"
                                   "      [ -n \"$at\" ] && { from=$((from + at)); break; }\n"
                                   "      sleep 0.1\n"
                                   "    done\n"
                                   "  done\n"
                                   "}\n"
                                   "kill -TERM $pid 2>/dev/null\n"
                                   "wait $pid\n";
        // The second "sh" becomes $0 and the log path $1. The texts follow up to "--", then the
        // program's command, so a text needs no quoting but can't itself be "--".
        args.insert(args.end(), {"sh", "-c", script, "sh", data + "/log.txt"});
        args.insert(args.end(), quit_on.begin(), quit_on.end());
        args.push_back("--");
    }
    args.insert(args.end(), {ZK_BINARY_DIR "/app/zk4play", "--game", ZK_BINARY_DIR "/fixtures/demo/zk4cart.zip",
                             "--fields", fields, "--scale", "1", "--aspect", "4:3", "--cpu-render"});
    // The lambda copies what it uses because the locals are gone before the run ends. The caller
    // must keep the future: destroying it blocks until the run is over.
    return std::async(std::launch::async, [env, out, args, seconds] { return run_program(args, env, out, seconds); });
}

// A missing file gives an empty map, reading stops at the first pair that doesn't parse, and a
// repeated frame keeps its last hash.
std::map<std::uint32_t, std::string> hashes_of(const std::string& path)
{
    std::map<std::uint32_t, std::string> out;
    std::ifstream in(path);
    std::uint32_t frame;
    std::string hash;
    while (in >> frame >> hash)
        out[frame] = hash;
    return out;
}

// Frames are compared in rising order and those missing from b are skipped. The search stops at a
// difference, so common then counts only up to that frame: with 1, 2, 4 against 2, 4 and a
// mismatch at 4, it is 2.
std::string first_difference(const std::map<std::uint32_t, std::string>& a,
                             const std::map<std::uint32_t, std::string>& b, size_t& common)
{
    common = 0;
    for (const auto& [frame, hash] : a) {
        auto it = b.find(frame);
        if (it == b.end())
            continue;
        ++common;
        if (hash != it->second)
            return "frame " + std::to_string(frame) + ": " + hash + " and " + it->second;
    }
    return "";
}

} // namespace apptest
