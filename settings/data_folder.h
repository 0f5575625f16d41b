// Where the user's data is kept: the program's folder or the user data
// folder, by markers, the environment and each kind of system's rules; the
// bringing of the user's files beside the program; and the folder helpers
// that move relies on.
#pragma once

#include "settings/texts.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace data_folder {

// The separator of the machine the program runs on. Only Windows also takes
// a backslash: elsewhere it is an ordinary character of a name.
#ifdef _WIN32
inline constexpr char kHostSeparator = '\\';
#else
inline constexpr char kHostSeparator = '/';
#endif

enum class Reason {
    env,              // the folder named by ZK4_DATA
    portable_marker,  // the program's folder, by a portable marker
    userdata_marker,  // the user data folder, by a userdata marker
    program_default,  // the program's folder, by default
    roms_beside,      // the program's folder: a "roms" folder lies beside it
    user_default,     // the user data folder, by default
    // The refusals: the program's folder would be the default but can't be.
    hidden_copy,
    system_folder,
    not_writable,
    no_room,
    copy_failed,
};

// The reason's name ("system_folder"), as data_folder.txt records a refusal.
const char* reason_name(Reason reason);
bool is_refusal(Reason reason);
// The note shown about a reason, when it has one (DATA_COPIED only when
// files were brought).
std::optional<texts::Key> note_key(Reason reason);

enum class Os { windows, mac, other };

// The program's own facts.
struct App {
    std::string name = "Vorrath 4 Ostrel";
    std::string data_variable = "ZK4_DATA";
    std::string system_data_variable = "ZK4_SYSTEM_DATA";
    // The user's data files, relative to the data folder; "/" separates a folder.
    std::vector<std::string> files;

    // The program's facts, with `files` filled from the supported versions.
    static App program();
};

// The running system's facts and operations; tests give made-up ones.
struct System {
    Os os = Os::other;
    std::string app_folder;      // the program's folder (the one holding a bundle), with a separator at the end
    std::string program_folder;  // the base path as given, with a separator at the end
    std::function<std::string(const std::string& name)> read_variable;  // "" when unset
    std::function<std::string(const std::string& app_name)> pref_folder;
    std::function<bool(const std::string& folder, std::string& reason)> write_test;
    std::function<std::int64_t(const std::string& path)> free_bytes;  // -1 when unknown
    std::vector<std::string> system_folders;  // in or under which the data must not be
    std::vector<std::string> app_folders;     // directly in which the data must not be
    bool utf8 = true;
    std::uint64_t max_path = 0;  // longest usable app folder in bytes; 0 no limit
    char separator = kHostSeparator;
};

struct Choice {
    Reason reason = Reason::user_default;
    std::string folder;          // without a separator at the end
    std::string user_folder;     // remembered once worked out
    std::string secondary_roms;  // the user data folder's roms, when the program's folder holds the data
    std::vector<std::string> brought;  // files brought beside the program this start
    std::vector<std::string> report;   // lines for the log
    bool show_note = false;
    // No user data folder could be had where the rules wanted one, so the
    // program's folder holds the data (folder empty: that isn't known either).
    bool no_user_folder = false;
};

// One entry of a folder listing.
struct Entry {
    std::string name;
    bool is_file = false;

    bool operator==(const Entry&) const = default;
};

// The whole choice at start: renames a user data folder left under its older
// name, then applies the rules of the running system.
Choice find();
System real_system();
Choice choose(const App& app, const System& system);
// Records in data_folder.txt that the refusal's note has been shown.
void note_said(const Choice& choice);

std::string find_user_folder(const App& app, const System& system);
// The user data folder; when none can be had, the program's folder (trimmed
// `app_folder`, marked in the choice), never the working directory: empty
// when neither is known.
std::string user_folder(Choice& choice, const App& app, const System& system);

// Makes the data folder (and the folders above it). False, with a log line,
// when it can't be made.
bool create_folder(const std::string& folder);

// Path texts. `separator` is the system's: a backslash also lets "/"
// separate; "/" alone leaves a backslash a character of the name.
std::string trimmed(const std::string& path, char separator = kHostSeparator);
std::string normalised(const std::string& path, char separator = kHostSeparator);
std::string join(const std::string& folder, const std::string& name, char separator);

// Brings the user's files from the user data folder beside the program, never
// replacing a file there. program_default when done or nothing to do.
Reason bring_user_files(const App& app, const System& system, const std::string& program_folder,
                        const std::string& user_folder, Choice& choice, std::vector<std::string>& report);

// Whether a file can be made, written and removed in the folder.
bool write_test(char separator, const std::string& folder, std::string& reason);

// The folder's direct entries, sorted by name as bytes (folders first among
// equal names); empty when it can't be read.
std::vector<Entry> list_folder(const std::string& folder);
// "%.1f MB" of the count in mebibytes.
std::string megabytes(std::uint64_t bytes);
// Removes the spare copies (<name>.copy-...) of `path` lying beside it,
// except `kept`; `keep_recent` spares those written in the last 60 seconds.
void remove_stale_copies(const std::string& path, const std::string& kept, bool keep_recent,
                         char separator = kHostSeparator);

} // namespace data_folder
