// The open-file dialog through zenity: started with an argument list (never
// through a shell), its answer read from a pipe on a thread of its own.
#include "platform/sdl/sdl3.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace sdl3 {

// Each option and its value form one argument, so spaces and quotes in names or paths need no
// escaping. Element 0 is the program's own name, as argv expects.
std::vector<std::string> open_file_dialog_arguments(const DialogFileFilter* filters, int nfilters,
                                                    const char* default_location, bool allow_many)
{
    std::vector<std::string> args = {"zenity", "--file-selection"};
    if (allow_many) {
        args.push_back("--multiple");
        // The same character that dialog_answer_paths() splits at; the two must change together.
        args.push_back("--separator=|");
    }
    if (default_location && *default_location)
        args.push_back(std::string("--filename=") + default_location);
    for (int i = 0; i < nfilters && filters; ++i) {
        // zenity's filter: "NAME | *.a *.b"
        std::string f = std::string("--file-filter=") + (filters[i].name ? filters[i].name : "") + " |";
        std::string pattern = filters[i].pattern ? filters[i].pattern : "";
        size_t at = 0;
        // Splits the pattern at ';' and drops empty pieces: name "Images" with "png;;jpg" gives
        // "--file-filter=Images | *.png *.jpg". After the last piece `at` is one past the size,
        // which ends the loop.
        while (at <= pattern.size()) {
            size_t end = pattern.find(';', at);
            if (end == std::string::npos)
                end = pattern.size();
            std::string ext = pattern.substr(at, end - at);
            if (!ext.empty())
                f += ext == "*" ? " *" : " *." + ext;
            at = end + 1;
        }
        args.push_back(f);
    }
    return args;
}

std::vector<std::string> dialog_answer_paths(const std::string& answer)
{
    std::string text = answer;
    // The line ending after the answer would otherwise become part of the last path.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::vector<std::string> paths;
    size_t at = 0;
    while (!text.empty() && at <= text.size()) {
        size_t end = text.find('|', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            paths.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return paths;
}

namespace {

// -1 when zenity could not be run, else its exit status; its output in `answer`.
int run_zenity(const std::vector<std::string>& args, std::string& answer)
{
    int pipe_fds[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile; a stray write end
    // would hold off the end of file below. The copy that dup2 makes as the child's standard
    // output does not carry the flag.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // `argv` points into the strings of `args`, which must stay unchanged until the spawn returns.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before reading, or read() would never report the end of the
    // output.
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return -1;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // A path list longer than this is no answer a person gave.
        if (answer.size() < (1u << 20))
            answer.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    // Reaps the child, trying again when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status and counts as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

void show_open_file_dialog(DialogFileCallback callback, void* userdata, SDL_Window*, const DialogFileFilter* filters,
                           int nfilters, const char* default_location, bool allow_many)
{
    std::vector<std::string> args = open_file_dialog_arguments(filters, nfilters, default_location, allow_many);
    // The thread outlives this call, so it holds its own copy of the arguments and the caller's
    // filters may go once this returns. `callback` runs on this thread, and `userdata` must stay
    // valid until then.
    std::thread([callback, userdata, args, allow_many] {
        std::string answer;
        int status = run_zenity(args, answer);
        // zenity: 0 chosen, 1 cancelled or closed; anything else is a failure.
        if (status != 0 && status != 1) {
            // SDL keeps its error per thread, so it is set here, on the thread that runs the
            // callback.
            SDL_SetError("the file dialog (zenity) could not be shown");
            callback(userdata, nullptr, -1);
            return;
        }
        std::vector<std::string> paths;
        if (status == 0 && allow_many) {
            paths = dialog_answer_paths(answer);
        } else if (status == 0) {
            // One file: its whole line, a '|' in its name included.
            while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
                answer.pop_back();
            if (!answer.empty())
                paths.push_back(answer);
        }
        // These pointers lead into `paths` and hold only until the callback returns. A cancelled
        // dialog passes a list with just the closing null, while a failure passes a null list.
        std::vector<const char*> list;
        for (const std::string& p : paths)
            list.push_back(p.c_str());
        list.push_back(nullptr);
        callback(userdata, list.data(), -1);
    }).detach();
}

} // namespace sdl3
