// Folder listing, the size text of the move's report, and spare copies left
// behind by an interrupted copy.
#include "settings/data_folder.h"

#include "settings/paths.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>

namespace data_folder {

// Lists a folder's direct entries, writes sizes as text and clears leftover spare copies.
// remove_stale_copies builds on list_folder, choosing files by the prefix "<name>.copy-" and
// sparing one named path and, on request, the young ones. An entry whose details can't be read is
// missing from the listing, so it isn't removed either.
std::vector<Entry> list_folder(const std::string& folder)
{
    std::vector<Entry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return entries;
    std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    while (dirent* d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        paths::Info info;
        if (!paths::info(base + name, info))
            continue;
        entries.push_back({name, info.kind == paths::Kind::file});
    }
    ::closedir(dir);
    // std::string compares as unsigned bytes, so capitals come first.
    std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
        if (x.name != y.name)
            return x.name < y.name;
        return !x.is_file && y.is_file;
    });
    return entries;
}

std::string megabytes(std::uint64_t bytes)
{
    char text[32];
    // 1048576 is 1024 * 1024, so 67108864 bytes give "64.0 MB".
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    return text;
}

void remove_stale_copies(const std::string& path, const std::string& kept, bool keep_recent, char separator)
{
    size_t at = separator == '\\' ? path.find_last_of("/\\") : path.rfind('/');
    if (at == std::string::npos)
        return;
    std::string folder = path.substr(0, at);
    if (folder.empty() || !paths::is_folder(folder))
        return;
    // Reuses the separator found in `path`, so that a `kept` built from the same path compares
    // equal byte for byte.
    const char sep = path[at];
    const std::string prefix = path.substr(at + 1) + ".copy-";
    const std::int64_t now = paths::now();
    for (const Entry& entry : list_folder(folder)) {
        if (!entry.is_file || entry.name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string full = folder + sep + entry.name;
        if (full == kept)
            continue;
        if (keep_recent) {
            // Another start of the program may still be writing a younger one.
            paths::Info info;
            // Times count in nanoseconds, so a copy goes once it is 60 seconds old. One that can't
            // be examined, or is dated in the future, is spared.
            if (!paths::info(full, info) || now - info.modified <= 59999999999)
                continue;
        }
        paths::remove(full);
    }
}

} // namespace data_folder
