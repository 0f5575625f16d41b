// Bringing the user's files from the user data folder beside the program:
// copied to spare names first, verified, then put in place without ever
// replacing a file, settings.ini last so that its presence marks a finished move.
#include "settings/data_folder.h"

#include "settings/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <unistd.h>

namespace data_folder {
namespace {

// Free space kept beyond the files' own size before anything is written.
constexpr std::uint64_t kSpareRoom = 67108864;
constexpr size_t kCopyBuffer = 1048576;

// A file to bring, with its size and time as planned; run compares the source with them again
// after copying. The spare name lies in the target's own folder, so the last step is a rename and
// not another copy.
struct PlannedFile {
    std::string name;
    std::string source;
    std::string target;
    std::string spare;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool is_settings = false;
    std::string text;  // settings.ini only: the whole file as read
};

// A name without a folder, or one directly under the root, gives an empty text, and copy then
// makes no folder.
std::string folder_part(const std::string& path, char separator)
{
    size_t at = separator == '\\' ? path.find_last_of("/\\") : path.rfind('/');
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The system's text for a failure, or what went wrong when it has none.
std::string failure_text(const char* otherwise)
{
    // Callers set errno to 0 before the work, or a code left by an earlier call would be reported
    // as the cause.
    return errno != 0 ? paths::error_text() : otherwise;
}

class Move {
public:
    Move(const App& app, const System& system, const std::string& program_folder, const std::string& user_folder,
         Choice& choice, std::vector<std::string>& report)
        : app(app), system(system), a(program_folder), u(user_folder), choice(choice), report(report),
          sep(system.separator)
    {
    }

    Reason run();

private:
    void plan_file(const std::string& name);
    Reason abandon_move(const std::string& message);
    // Empty on success, else the failure's report text.
    std::string copy(PlannedFile& file);
    std::string copy_bytes(const PlannedFile& file, std::FILE* out);

    const App& app;
    const System& system;
    const std::string a;
    const std::string u;
    Choice& choice;
    std::vector<std::string>& report;
    const char sep;

    std::vector<PlannedFile> plan;
    // Names seen so far, including those with no source file. Besides catching repeats, it later
    // tells the game's own entries from the others left in the user data folder.
    std::set<std::string> considered;
    std::set<std::string> kept;
};

void Move::plan_file(const std::string& name)
{
    // insert reports false for a name seen before, so settings.ini, planned first and listed again
    // in app.files, is handled once.
    if (name.empty() || !considered.insert(name).second)
        return;
    PlannedFile file;
    file.name = name;
    file.source = join(u, name, sep);
    paths::Info info;
    if (!paths::info(file.source, info) || info.kind != paths::Kind::file)
        return;
    file.target = join(a, name, sep);
    if (paths::exists(file.target)) {
        kept.insert(name);
        return;
    }
    // The process id keeps two starts running at once from writing to the same spare.
    file.spare = file.target + ".copy-" + std::to_string(::getpid());
    file.size = info.size;
    file.modified = info.modified;
    file.is_settings = name == "settings.ini";
    plan.push_back(std::move(file));
}

// Deletes the spares still lying there. Files already renamed stay beside the program, and the
// next start counts them as kept.
Reason Move::abandon_move(const std::string& message)
{
    report.push_back("  " + message);
    for (const PlannedFile& file : plan)
        paths::remove(file.spare);
    choice.brought.clear();
    return Reason::copy_failed;
}

std::string Move::copy_bytes(const PlannedFile& file, std::FILE* out)
{
    std::FILE* in = std::fopen(file.source.c_str(), "rb");
    if (!in)
        return "couldn't read " + file.source + ": " + paths::error_text();
    std::vector<char> buffer(kCopyBuffer);
    std::uint64_t copied = 0;
    bool ok = true;
    errno = 0;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
        if (std::fwrite(buffer.data(), 1, n, out) != n) {
            ok = false;
            break;
        }
        copied += n;
    }
    // A loop that ended proves little by itself: the source must have reached its end without a
    // read error, and no write may have come up short.
    ok = ok && !std::ferror(in) && std::feof(in);
    // Catches a source that grew or shrank after it was planned, even when the reads and writes
    // went well.
    bool whole = copied == file.size;
    std::fclose(in);
    if (ok && whole)
        return {};
    return "couldn't copy " + file.source + " to " + file.spare + ": " +
           failure_text(ok ? "its size changed while it was copied" : "a read or write failed");
}

std::string Move::copy(PlannedFile& file)
{
    std::string folder = folder_part(file.target, sep);
    if (!folder.empty() && !paths::is_folder(folder) && !paths::make_folder(folder))
        return "couldn't make " + folder + ": " + paths::error_text();
    remove_stale_copies(file.target, file.spare, true, sep);
    std::FILE* out = std::fopen(file.spare.c_str(), "wb");
    if (!out)
        return "couldn't write " + file.spare + ": " + paths::error_text();
    std::string message;
    if (file.is_settings) {
        // Writes the bytes run has already read and measured, so settings.ini isn't opened a
        // second time.
        errno = 0;
        if (std::fwrite(file.text.data(), 1, file.text.size(), out) != file.text.size())
            message = "couldn't copy " + file.source + " to " + file.spare + ": " + failure_text("a short write");
    } else {
        message = copy_bytes(file, out);
    }
    errno = 0;
    // Pushes the data to disk before run renames the spare; otherwise a power cut could leave the
    // final name on a file without its contents.
    bool flushed = std::fflush(out) == 0 && fsync(fileno(out)) == 0;
    // Closed even when the flush failed, so the handle is released and the spare can be removed,
    // which Windows refuses for an open file.
    bool closed = std::fclose(out) == 0;
    if (message.empty() && !(flushed && closed))
        message = "couldn't copy " + file.source + " to " + file.spare + ": " + failure_text("closing failed");
    if (!message.empty())
        paths::remove(file.spare);
    return message;
}

Reason Move::run()
{
    // A settings.ini here means the move is finished or was never needed. Without one in the user
    // data folder nothing is brought, even if other files lie there. Neither case is a refusal.
    if (paths::exists(join(a, "settings.ini", sep)))
        return Reason::program_default;
    if (!paths::is_file(join(u, "settings.ini", sep)))
        return Reason::program_default;

    plan_file("settings.ini");
    for (const std::string& name : app.files)
        plan_file(name);
    std::uint64_t total = 0;
    for (const PlannedFile& file : plan)
        total += file.size;

    if (system.free_bytes) {
        std::int64_t free = system.free_bytes(a);
        // Ten mebibytes of files need 10485760 + 67108864 = 77594624 bytes free. A negative count
        // means unknown and doesn't stop the move.
        if (free >= 0 && static_cast<std::uint64_t>(free) < total + kSpareRoom) {
            report.push_back("  " + megabytes(total) + " to bring from " + u + " and " + megabytes(kSpareRoom) +
                             " to spare, " + megabytes(static_cast<std::uint64_t>(free)) +
                             " free beside the program");
            return Reason::no_room;
        }
    }

    for (PlannedFile& file : plan) {
        if (!file.is_settings)
            continue;
        std::FILE* f = std::fopen(file.source.c_str(), "rb");
        bool ok = f != nullptr;
        if (f) {
            char buffer[16384];
            size_t n;
            // Goes on until the text is longer than planned, so a file that has grown shows up as
            // a mismatch without being read to its end.
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && file.text.size() <= file.size)
                file.text.append(buffer, n);
            ok = !std::ferror(f);
            std::fclose(f);
        }
        if (!ok || file.text.size() != file.size)
            return abandon_move("couldn't read " + file.source);
    }

    for (PlannedFile& file : plan) {
        std::string message = copy(file);
        if (!message.empty())
            return abandon_move(message);
    }

    // Runs after the last copy and before the first rename, so a change to any source stops the
    // move while no file has its final name. Time is compared as well as size, since an edit can
    // keep the length.
    for (const PlannedFile& file : plan) {
        paths::Info source, spare;
        if (!paths::info(file.source, source) || source.kind != paths::Kind::file || source.size != file.size ||
            source.modified != file.modified)
            return abandon_move(file.source + " changed while it was copied");
        std::uint64_t expected = file.is_settings ? file.text.size() : file.size;
        if (!paths::info(file.spare, spare) || spare.kind != paths::Kind::file || spare.size != expected)
            return abandon_move(file.spare + " isn't whole");
    }

    std::vector<const PlannedFile*> order;
    for (const PlannedFile& file : plan)
        order.push_back(&file);
    // Puts settings.ini last and keeps the others in order: settings.ini, looks.ini, unlocks.ini
    // becomes looks.ini, unlocks.ini, settings.ini.
    std::stable_partition(order.begin(), order.end(), [](const PlannedFile* f) { return !f->is_settings; });
    for (const PlannedFile* file : order) {
        bool there = paths::exists(file->target);
        if (!there && !paths::rename_no_replace(file->spare, file->target)) {
            // A file can still appear between the test and the rename. EEXIST is therefore treated
            // like a target found there, and only other errors abandon the move.
            if (errno != EEXIST)
                return abandon_move("couldn't rename " + file->spare + ": " + paths::error_text());
            there = true;
        }
        if (!there) {
            choice.brought.push_back(file->name);
            continue;
        }
        // Another start of the program put a file there meanwhile.
        paths::remove(file->spare);
        if (file->is_settings) {
            report.push_back("  another copy of the game brought them meanwhile");
            // An empty list keeps choose_by_rules from showing the note about copied files for a
            // move that another start finished.
            choice.brought.clear();
            return Reason::program_default;
        }
        kept.insert(file->name);
    }
    // The targets are in place now, so the age limit is dropped and older spares of the same names
    // go too.
    for (const PlannedFile& file : plan)
        remove_stale_copies(file.target, file.spare, false, sep);

    report.push_back("  brought from the user data folder " + u + " (" + megabytes(total) +
                     ", its own left as they were): " + joined(choice.brought));
    if (!kept.empty())
        report.push_back("  kept the ones here already: " + joined({kept.begin(), kept.end()}));
    std::set<std::string> ours;
    // Keeps the part before the first slash, so "set/sram.bin" counts the whole folder "set" as
    // the game's own; a name without a slash stays whole.
    for (const std::string& name : considered)
        ours.insert(name.substr(0, name.find('/')));
    std::vector<std::string> left;
    for (const Entry& entry : list_folder(u)) {
        if (!ours.count(entry.name) && entry.name != "data_folder.txt")
            left.push_back(entry.name);
    }
    if (!left.empty())
        report.push_back("  left in the user data folder (not brought: the ROM copies, read there; a copy "
                         "running's, logs, screenshots, others): " + joined(left));
    return Reason::program_default;
}

} // namespace

Reason bring_user_files(const App& app, const System& system, const std::string& program_folder,
                        const std::string& user_folder, Choice& choice, std::vector<std::string>& report)
{
    return Move(app, system, program_folder, user_folder, choice, report).run();
}

} // namespace data_folder
