// The data folder's rules: markers, the override, each system's checks, and
// the report lines that say what was chosen and why.
#include "settings/data_folder.h"

#include "board/media/romset.h"
#include "settings/paths.h"

#include <cstdio>
#include <unistd.h>

namespace data_folder {
namespace {

// Picks the folder that holds the user's data and records why. choose runs choose_by_rules: marker
// files, the operating system and a roms folder give a first reason, the override variable beats
// it, and a default to the program's folder must still pass a row of checks, the last being the
// move done by bring_user_files. A failed check becomes a refusal and falls back to user_folder.
// One Choice travels through it all, gathering the folder, the user folder once found, the files
// brought and the log lines. note_said then records a refusal, which choose_by_rules reads at a
// later start to decide about the note.
bool is_separator(char c, char separator)
{
    return c == '/' || (separator == '\\' && c == '\\');
}

bool ends_in_separator(const std::string& path, char separator)
{
    return !path.empty() && is_separator(path.back(), separator);
}

// Looks only at length and colon, as trimmed has already seen a separator at the end. "C:\" must
// keep that separator, because on Windows a bare "C:" means the drive's current folder, not its
// root.
bool is_drive_root(const std::string& path, char separator)
{
    return separator == '\\' && path.size() == 3 && path[1] == ':';
}

std::string read_whole(const std::string& path, bool& ok)
{
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // Tells only that the file opened; an empty file gives empty text with ok true.
    ok = f != nullptr;
    if (!f)
        return text;
    char buffer[4096];
    size_t n;
    // The size is tested after the read, so reading ends at one mebibyte (256 chunks of 4096) and
    // the chunk read beyond it is dropped.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1u << 20))
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

bool has_byte_past_ascii(const std::string& s)
{
    // Taken as unsigned because plain char may be signed, and a UTF-8 byte such as 0xC3 would then
    // be negative and pass for ASCII.
    for (unsigned char ch : s) {
        if (ch >= 0x80)
            return true;
    }
    return false;
}

std::string variable(const System& system, const std::string& name)
{
    // Calling an empty std::function throws, so a System without this operation counts as having
    // the variable unset.
    return system.read_variable ? system.read_variable(name) : std::string();
}

// The first system or app folder that holds A, as the list gives it.
std::string system_folder_of(const std::string& app, const System& system)
{
    const char sep = system.separator;
    std::string n = normalised(app, sep);
    for (const std::string& entry : system.system_folders) {
        std::string m = normalised(entry, sep);
        // An empty entry would become "/" below and match any path that starts at the root.
        if (m.empty())
            continue;
        // Ending the prefix in a separator makes "/usr" hold "/usr/bin" but not "/usrlocal". A
        // root entry ends in one already.
        std::string under = m.back() == '/' ? m : m + "/";
        if (n == m || n.compare(0, under.size(), under) == 0)
            return entry;
    }
    // These entries match only the folder itself: with "/Applications" listed, an app lying
    // directly in it is refused, while one in "/Applications/Game" passes.
    for (const std::string& entry : system.app_folders) {
        if (normalised(entry, sep) == n)
            return entry;
    }
    if (system.os == Os::windows) {
        // Looked for anywhere in the path, so the drive and the folders above it don't matter. The
        // size test below keeps the subtraction from wrapping when the path is shorter than these
        // 12 bytes.
        const std::string apps = "/windowsapps";
        if (n.find(apps + "/") != std::string::npos ||
            (n.size() >= apps.size() && n.compare(n.size() - apps.size(), apps.size(), apps) == 0))
            return "WindowsApps";
    }
    return {};
}

} // namespace

// These words are a stored format: note_said writes them and choose_by_rules searches for the same
// text, so renaming one makes a note already shown appear again.
const char* reason_name(Reason reason)
{
    switch (reason) {
    case Reason::env: return "env";
    case Reason::portable_marker: return "portable_marker";
    case Reason::userdata_marker: return "userdata_marker";
    case Reason::program_default: return "program_default";
    case Reason::roms_beside: return "roms_beside";
    case Reason::user_default: return "user_default";
    case Reason::hidden_copy: return "hidden_copy";
    case Reason::system_folder: return "system_folder";
    case Reason::not_writable: return "not_writable";
    case Reason::no_room: return "no_room";
    case Reason::copy_failed: return "copy_failed";
    }
    return "";
}

bool is_refusal(Reason reason)
{
    // Rests on the enum's order: hidden_copy is the first refusal, and whatever is declared after
    // it counts as one too.
    return reason >= Reason::hidden_copy;
}

std::optional<texts::Key> note_key(Reason reason)
{
    switch (reason) {
    case Reason::program_default: return texts::Key::DATA_COPIED;
    case Reason::hidden_copy: return texts::Key::DATA_USER_HIDDEN_COPY;
    case Reason::system_folder: return texts::Key::DATA_USER_SYSTEM;
    case Reason::not_writable: return texts::Key::DATA_USER_LOCKED;
    case Reason::no_room: return texts::Key::DATA_USER_NO_ROOM;
    case Reason::copy_failed: return texts::Key::DATA_USER_COPY_FAILED;
    // A refusal added to the enum lands here and has no note until it gets a case of its own.
    default: return std::nullopt;
    }
}

App App::program()
{
    App app;
    app.files = {"settings.ini", "looks.ini", "unlocks.ini", "gamecontrollerdb.txt"};
    for (const romset::Version& v : romset::versions()) {
        // Written with "/" on each system, since join turns it into the system's separator and the
        // move cuts names at it.
        app.files.push_back(std::string(v.set) + "/eeprom.bin");
        app.files.push_back(std::string(v.set) + "/sram.bin");
    }
    return app;
}

// Drops trailing separators but keeps a root: "/home/a//" gives "/home/a", while "/" stays by the
// size test and "C:\" as a drive root.
std::string trimmed(const std::string& path, char separator)
{
    std::string out = path;
    while (out.size() > 1 && ends_in_separator(out, separator) && !is_drive_root(out, separator))
        out.pop_back();
    return out;
}

// Gives a form for comparing, not for opening. ASCII capitals are lowered whatever the system, and
// with a backslash separator "C:\Program Files\" gives "c:/program files". Bytes past ASCII stay
// as they are.
std::string normalised(const std::string& path, char separator)
{
    std::string out = path;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c == '\\' && separator == '\\')
            c = '/';
    }
    return trimmed(out, separator);
}

std::string join(const std::string& folder, const std::string& name, char separator)
{
    std::string n = name;
    // Only the name's slashes are turned, the folder stays as given: "D:\Game" and "set/sram.bin"
    // join to "D:\Game\set\sram.bin".
    if (separator != '/') {
        for (char& c : n) {
            if (c == '/')
                c = separator;
        }
    }
    // Adding a separator to an empty folder would point at the root of the file system.
    if (folder.empty())
        return n;
    if (ends_in_separator(folder, separator))
        return folder + n;
    return folder + separator + n;
}

// The variable comes before the preference query, which isn't asked at all when the variable is
// set. A folder that can't be made is only logged, and its path is still returned.
std::string find_user_folder(const App& app, const System& system)
{
    std::string folder = variable(system, app.system_data_variable);
    if (!folder.empty()) {
        if (!paths::is_folder(folder) && !paths::make_folder(folder))
            std::fprintf(stderr, "data folder: couldn't make %s (%s): %s\n", folder.c_str(),
                         app.system_data_variable.c_str(), paths::error_text().c_str());
    } else if (system.pref_folder) {
        folder = system.pref_folder(app.name);
    }
    return folder.empty() ? folder : trimmed(folder, system.separator);
}

std::string user_folder(Choice& choice, const App& app, const System& system)
{
    // Kept in the choice so that the lookup, which may make a folder, isn't repeated.
    // choose_by_rules may have filled it already while bringing files.
    if (choice.user_folder.empty())
        choice.user_folder = find_user_folder(app, system);
    if (!choice.user_folder.empty())
        return choice.user_folder;
    // Never the folder the program happened to be started from: its files
    // would land wherever that is.
    choice.no_user_folder = true;
    return trimmed(system.app_folder, system.separator);
}

bool create_folder(const std::string& folder)
{
    if (paths::make_folder(folder))
        return true;
    std::fprintf(stderr, "data folder: couldn't make %s: %s\n", folder.c_str(), paths::error_text().c_str());
    return false;
}

namespace {

Choice choose_by_rules(const App& app, const System& system)
{
    Choice c;
    const char sep = system.separator;
    // Read first but applied only after the marker search, so that the log can name a marker the
    // override sets aside.
    const std::string override_folder = variable(system, app.data_variable);

    const std::string a = trimmed(system.app_folder, sep);
    std::string f = system.app_folder;
    if (!f.empty() && !ends_in_separator(f, sep))
        f += '/';
    // Works out the parent with its separator kept: "/opt/game/" is stripped to "/opt/game" and
    // cut to "/opt/". For a root nothing remains, and the second marker search is skipped.
    std::string above = f;
    while (ends_in_separator(above, sep))
        above.pop_back();
    size_t cut = above.size();
    while (cut > 0 && !is_separator(above[cut - 1], sep))
        --cut;
    above.resize(cut);

    std::optional<Reason> marker;
    std::string marker_text;
    if (!system.app_folder.empty()) {
        static constexpr const char* names[] = {"portable.txt", "portable", "portable.txt.txt",
                                                "userdata.txt", "userdata", "userdata.txt.txt"};
        // Stops at the first hit, so within one folder the three portable names win over the three
        // userdata names. A marker beside the program likewise wins over one in the folder above.
        auto look_in = [&](const std::string& folder, const char* where) {
            for (size_t i = 0; i < 6 && !marker; ++i) {
                if (paths::is_file(folder + names[i])) {
                    marker = i < 3 ? Reason::portable_marker : Reason::userdata_marker;
                    marker_text = std::string(names[i]) + where;
                }
            }
        };
        look_in(f, " beside the program");
        if (!marker && !above.empty())
            look_in(above, " in the folder above");
    }

    // Without a marker, Windows and macOS default to the program's folder whenever it is known,
    // and a roms folder plays no part. Other systems use the program's folder only when roms lies
    // beside it.
    Reason reason;
    if (marker)
        reason = *marker;
    else if (system.os == Os::windows || system.os == Os::mac)
        reason = a.empty() ? Reason::user_default : Reason::program_default;
    else if (!system.program_folder.empty() && paths::is_folder(join(system.program_folder, "roms", sep)))
        reason = Reason::roms_beside;
    else
        reason = Reason::user_default;

    // Returns before the checks below, so the named folder is neither tested nor made here and no
    // files are brought into it.
    if (!override_folder.empty()) {
        c.reason = Reason::env;
        c.folder = trimmed(override_folder, sep);
        std::string line = "data folder: " + c.folder + " (" + app.data_variable;
        if (marker)
            line += ", " + marker_text + " not used";
        c.report.push_back(line + ")");
        return c;
    }

    switch (reason) {
    case Reason::portable_marker:
        c.reason = reason;
        c.folder = a;
        c.report.push_back("portable (" + marker_text + "): everything in " + c.folder);
        return c;
    case Reason::userdata_marker:
        c.reason = reason;
        c.folder = user_folder(c, app, system);
        c.report.push_back("data folder: " + c.folder + ", the user data folder (" + marker_text + ")");
        return c;
    case Reason::roms_beside:
        c.reason = reason;
        c.folder = trimmed(system.program_folder, sep);
        c.report.push_back("data folder: " + c.folder + ", the program's (a roms folder beside it)");
        return c;
    case Reason::user_default:
        c.reason = reason;
        c.folder = user_folder(c, app, system);
        c.report.push_back("data folder: " + c.folder + ", the user data folder");
        return c;
    default:
        // Only program_default gets this far; the other reasons have returned above.
        break;
    }

    // The program's folder by default, unless one of the checks refuses it.
    std::optional<Reason> refusal;
    std::string why;
    // Held apart so that the move's lines follow the line naming the chosen folder, which can be
    // written only once the outcome is known.
    std::vector<std::string> move_lines;
    bool moved = false;
    if (system.os == Os::mac && a.find("/AppTranslocation/") != std::string::npos) {
        // A translocated app runs from a read-only place with a random name, so data couldn't be
        // kept beside it. The checks form one chain: the first to fail names the refusal, and
        // files are brought only after the others have passed.
        refusal = Reason::hidden_copy;
        why = "macOS runs this app from a hidden copy (App Translocation) until it's moved with the Finder";
    } else if (std::string held = system_folder_of(a, system); !held.empty()) {
        refusal = Reason::system_folder;
        why = "it's in a system folder (" + held + ")";
    } else if (system.max_path != 0 && a.size() > system.max_path) {
        // A path of exactly max_path bytes still passes.
        refusal = Reason::not_writable;
        why = "its path is too long for Windows (" + std::to_string(a.size()) + " bytes, over " +
              std::to_string(system.max_path) + ")";
    } else if (!system.utf8 && has_byte_past_ascii(a)) {
        refusal = Reason::not_writable;
        why = "its name has characters this Windows can't open (no UTF-8 code page)";
    } else if (std::string reason_text; system.write_test && !system.write_test(a, reason_text)) {
        // The condition declares reason_text so that write_test can fill it and this branch can
        // quote it. A System without a write_test passes.
        refusal = Reason::not_writable;
        why = reason_text;
    } else {
        // Asked directly instead of through user_folder, because having no user folder is no
        // failure here: nothing is brought, and no_user_folder must stay false.
        c.user_folder = find_user_folder(app, system);
        if (!c.user_folder.empty()) {
            // Says that a move was tried, not that files came over. On a refusal it decides
            // whether the move's lines are logged.
            moved = true;
            Reason result = bring_user_files(app, system, a, c.user_folder, c, move_lines);
            if (result == Reason::no_room) {
                refusal = result;
                why = "there isn't room beside the program to bring the user data folder's files";
            } else if (result == Reason::copy_failed) {
                refusal = result;
                why = "the user data folder's files couldn't be brought beside the program (the next start tries "
                      "again)";
            } else if (c.brought.empty()) {
                // The preference query makes the folder: take it away again
                // when it holds nothing (an emptied folder only).
                ::rmdir(c.user_folder.c_str());
            }
        }
    }

    const char* place = system.os == Os::mac ? "the folder the app is in" : "the program's folder";
    if (!refusal) {
        c.reason = Reason::program_default;
        c.folder = a;
        c.show_note = !c.brought.empty();
        c.report.push_back("data folder: " + c.folder + ", " + place +
                           " (the default: a userdata.txt beside it keeps everything in the user data folder "
                           "instead)");
        c.report.insert(c.report.end(), move_lines.begin(), move_lines.end());
        if (!c.user_folder.empty()) {
            // The program's own file list names no ROM sets, so the move leaves them behind, and
            // this records where they can still be read.
            std::string roms = join(c.user_folder, "roms", sep);
            if (paths::is_folder(roms)) {
                c.secondary_roms = roms;
                c.report.push_back("  the user data folder's roms looked in too (read there) when this folder's "
                                   "has no set: " + roms);
            }
        }
        return c;
    }

    c.reason = *refusal;
    // After no_room or copy_failed this is the folder the move looked at, already remembered in
    // the choice.
    c.folder = user_folder(c, app, system);
    bool ok = false;
    std::string said = read_whole(join(c.folder, "data_folder.txt", sep), ok);
    // The note stays off only when the file records this same refusal. One noted as not_writable
    // and now refused as system_folder shows it again. The line end in the search makes the whole
    // name match.
    c.show_note = !ok || said.find(std::string("said = ") + reason_name(c.reason) + "\n") == std::string::npos;
    c.report.push_back("data folder: " + c.folder + ", the user data folder: " + place + " (" + a +
                       ") can't be used: " + why);
    if (moved)
        c.report.insert(c.report.end(), move_lines.begin(), move_lines.end());
    return c;
}

} // namespace

Choice choose(const App& app, const System& system)
{
    Choice c = choose_by_rules(app, system);
    // user_folder can only set the flag, as it adds no lines itself, so the fallback is reported
    // here whichever rule led to it.
    if (c.no_user_folder) {
        c.report.push_back(c.folder.empty()
                               ? "  no user data folder could be made, and the program's folder isn't known: "
                                 "nowhere to keep settings and saves"
                               : "  no user data folder could be made: the program's folder holds the data instead");
        // Overrides the data_folder.txt test, so a recorded refusal doesn't turn the flag off.
        c.show_note = true;
    }
    return c;
}

void note_said(const Choice& choice)
{
    // With an empty folder, join would give a bare name and the file would land in the working
    // directory.
    if (!is_refusal(choice.reason) || choice.folder.empty())
        return;
    std::string path = join(choice.folder, "data_folder.txt", kHostSeparator);
    // Binary mode keeps "\n" one byte on Windows, as the search in choose_by_rules expects.
    // Opening for writing also drops the earlier record, so the file holds one reason at a time.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::string text = "# Where the game keeps its data: the note on screen about it, said once (remove this "
                       "file to see it again)\nsaid = " +
                       std::string(reason_name(choice.reason)) + "\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

} // namespace data_folder
