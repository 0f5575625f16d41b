// The running system's facts and operations, and the choice at start.
#include "settings/data_folder.h"

#include "settings/paths.h"

#include <SDL2/SDL_filesystem.h>
#include <SDL2/SDL_stdinc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/statvfs.h>
#include <unistd.h>

namespace data_folder {
namespace {

// Gathers what the running system says about folders, environment and free space into one System
// value, whose facts and callable operations choose() then works from. find() is the entry: it may
// first move an older user folder into place, then builds the System through real_system() and
// passes it on with the program's App. That order matters, because the rename has to be done
// before a folder is chosen. Small helpers turn null results into empty strings or -1.
Os host_os()
{
#if defined(_WIN32)
    return Os::windows;
#elif defined(__APPLE__)
    return Os::mac;
#else
    return Os::other;
#endif
}

std::string getenv_text(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Takes over a string that SDL allocated: the text is copied and then given back with SDL_free, so
// a caller must not touch the pointer again. Null becomes an empty string.
std::string sdl_text(char* text)
{
    if (!text)
        return {};
    std::string out = text;
    SDL_free(text);
    return out;
}

std::string preference_folder(const std::string& app_name)
{
    // No organisation name: the folder is named after the program alone.
    return sdl_text(SDL_GetPrefPath(nullptr, app_name.c_str()));
}

std::int64_t free_bytes_at(const std::string& path)
{
    struct statvfs st{};
    if (::statvfs(path.c_str(), &st) != 0)
        return -1;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are widened
    // before multiplying, so 3,000,000 blocks of 4096 bytes give 12,288,000,000 and not an
    // overflowed 32-bit number.
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

// A user data folder of the older name beside the preference folder takes
// its place while the new one is still empty. Every failure leaves things be.
void rename_older_folder(const std::string& pref)
{
    std::string folder = trimmed(pref, kHostSeparator);
    size_t at = folder.rfind(kHostSeparator);
    if (at == std::string::npos)
        return;
    std::string older = folder.substr(0, at + 1) + "ZK4 Ostrel";
    if (!paths::is_folder(older) || !list_folder(folder).empty())
        return;
    // rmdir refuses a folder with anything in it, so a file that appeared since the listing is
    // kept and the rename is given up.
    if (::rmdir(folder.c_str()) != 0)
        return;
    std::rename(older.c_str(), folder.c_str());
}

} // namespace

System real_system()
{
    System s;
    s.os = host_os();
    // The variable replaces only the kind of system; an unknown value leaves the host's own. The
    // separator below stays the host's either way.
    std::string os = getenv_text("ZK_DATA_OS");
    if (os == "windows")
        s.os = Os::windows;
    else if (os == "mac")
        s.os = Os::mac;
    else if (os == "other")
        s.os = Os::other;

    s.program_folder = sdl_text(SDL_GetBasePath());
    s.app_folder = s.program_folder;
    const std::string bundle = ".app/Contents/Resources/";
    if (s.app_folder.size() > bundle.size() &&
        s.app_folder.compare(s.app_folder.size() - bundle.size(), bundle.size(), bundle) == 0) {
        // The first cut takes off the bundle's tail and the second the program's name:
        // "/Applications/Game.app/Contents/Resources/" becomes "/Applications/Game", then
        // "/Applications/".
        s.app_folder.resize(s.app_folder.size() - bundle.size());
        s.app_folder.resize(s.app_folder.rfind('/') + 1);
    }

    s.read_variable = [](const std::string& name) { return getenv_text(name.c_str()); };
    s.pref_folder = preference_folder;
    s.separator = kHostSeparator;
    s.write_test = [sep = s.separator](const std::string& folder, std::string& reason) {
        return write_test(sep, folder, reason);
    };
    s.free_bytes = free_bytes_at;

    if (s.os == Os::windows) {
        for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "SystemRoot"}) {
            std::string value = getenv_text(name);
            if (!value.empty())
                s.system_folders.push_back(value);
        }
        s.max_path = 200;
        // Paths here are bytes handed to the system as they are: they always open.
        s.utf8 = true;
    } else if (s.os == Os::mac) {
        s.system_folders = {"/System", "/Library", "/usr", "/bin", "/sbin", "/private",
                            "/var", "/tmp", "/etc", "/cores"};
        if (std::string tmp = getenv_text("TMPDIR"); !tmp.empty())
            s.system_folders.push_back(tmp);
        s.app_folders = {"/", "/Applications", "/Users"};
        if (std::string home = getenv_text("HOME"); !home.empty())
            s.app_folders.push_back(home + "/Applications");
    }
    return s;
}

Choice find()
{
    App app = App::program();
    // A variable that is set, even to nothing, leaves the older folder alone.
    if (!std::getenv(app.system_data_variable.c_str())) {
        std::string pref = preference_folder(app.name);
        if (!pref.empty())
            rename_older_folder(pref);
    }
    return choose(app, real_system());
}

bool write_test(char separator, const std::string& folder, std::string& reason)
{
    // The process id keeps two running copies from using, and removing, each other's test file.
    std::string probe = join(folder, ".write-test-" + std::to_string(::getpid()) + ".tmp", separator);
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) {
        reason = std::string("a test file couldn't be made there (") + std::strerror(errno) + ")";
        return false;
    }
    bool written = std::fputs("ok\n", f) >= 0 && std::fflush(f) == 0;
    // fclose stands first so that the file is closed even after a failed write; it can also report
    // a write error of its own.
    written = std::fclose(f) == 0 && written;
    // Removal is tried whether or not the write worked, so a failed test doesn't leave its file
    // behind.
    bool removed = std::remove(probe.c_str()) == 0;
    if (!written) {
        reason = "a test file couldn't be written there";
        return false;
    }
    if (!removed) {
        reason = "a test file couldn't be removed there";
        return false;
    }
    return true;
}

} // namespace data_folder
