// The supported versions of the game and the checks of a set's files.
#include "board/media/romset.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace orvex2 {

// The disc image names are the maker's disc part numbers, not known here:
// placeholders, one per row.
const DiscSet disc_sets[9] = {
    {"zk4halvn", "placeholder-disc-halvn"},
    {"zk4halvnd", "placeholder-disc-halvnd"},
    {"zk4halvna", "placeholder-disc-halvna"},
    {"zk4zam", "placeholder-disc-zam"},
    {"zk4zamb", "placeholder-disc-zamb"},
    {"zk4zama", "placeholder-disc-zama"},
    {"zk4", "placeholder-disc-zk4"},
    {"zk4b", "placeholder-disc-zk4b"},
    {"zk4o", "placeholder-disc-zk4o"},
};

// Compares whole names, case included. The pointer goes into the static table, so it stays valid
// and isn't the caller's to free; an unknown set gives null.
const DiscSet* find_disc_set(const std::string& set)
{
    for (const auto& row : disc_sets) {
        if (set == row.set)
            return &row;
    }
    return nullptr;
}

std::string rom_set_name(const std::string& path)
{
    return romset::set_name_from_path(path);
}

} // namespace orvex2

namespace romset {
namespace {

// Opens and closes without reading; a folder of that name is not the file.
bool can_open(const std::string& path)
{
    std::error_code ec;
    // The error_code overload doesn't throw: a path that doesn't exist counts as no directory and
    // goes on to fopen. The test is needed because some systems let fopen open a directory for
    // reading.
    if (std::filesystem::is_directory(path, ec))
        return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

size_t last_separator(const std::string& path)
{
    return path.find_last_of("\\/");
}

} // namespace

const std::vector<Version>& versions()
{
    // Built on the first call and kept, so pointers from find_version stay valid. A row marked as
    // a disc version needs a row of the same name in orvex2::disc_sets, or check ends with status
    // 4 and no file to name.
    static const std::vector<Version> table = {
        {"zk4zamct", "Vorrath 4 Zamirel", false},
        {"zk4zam", "Vorrath 4 Zamirel (disc)", true},
        {"zk4halvn", "Vorrath 4 Halvane", true},
        {"zk4cart", "Vorrath 4", false},
        {"zk4", "Vorrath 4 (disc)", true},
    };
    return table;
}

const Version* find_version(const std::string& name)
{
    for (const auto& v : versions()) {
        if (name == v.set)
            return &v;
    }
    return nullptr;
}

std::string folder_of(const std::string& path)
{
    size_t cut = last_separator(path);
    return cut == std::string::npos ? "./" : path.substr(0, cut + 1);
}

std::string set_name_from_path(const std::string& path)
{
    size_t cut = last_separator(path);
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    // The length test keeps a bare ".zip" whole instead of leaving an empty name. "roms/zk4.zip"
    // gives "zk4", while "zk4.Zip" keeps its ending and matches no version.
    if (name.size() > 4) {
        std::string tail = name.substr(name.size() - 4);
        if (tail == ".zip" || tail == ".ZIP")
            name.resize(name.size() - 4);
    }
    return name;
}

// The first test that fails decides the status, so only one missing file is reported at a time.
// `version` is set on failures too and is null only with status 2.
Check check(const std::string& path, const Version*& version)
{
    std::string name = set_name_from_path(path);
    version = find_version(name);
    Check result;
    if (!version) {
        result.status = 2;
        result.missing = name + ".zip";
        return result;
    }
    if (!can_open(path)) {
        result.status = 1;
        result.missing = std::string(version->set) + ".zip";
        return result;
    }
    std::string folder = folder_of(path);
    if (!can_open(folder + "orvex2.zip")) {
        result.status = 3;
        result.missing = "orvex2.zip";
        return result;
    }
    if (version->disc) {
        std::string set = orvex2::rom_set_name(path);
        const orvex2::DiscSet* row = orvex2::find_disc_set(set);
        if (!row) {
            result.status = 4;
            return result;
        }
        std::string image = std::string(row->image) + ".chd";
        // For "r/zk4.zip" this tries "r/zk4/placeholder-disc-zk4.chd" first, then
        // "r/placeholder-disc-zk4.chd".
        if (!can_open(folder + set + "/" + image) && !can_open(folder + image)) {
            result.status = 4;
            result.missing = image;
            return result;
        }
    }
    result.status = 0;
    result.path = path;
    return result;
}

Check locate(const Version& version, const std::vector<std::string>& folders, const std::string& given)
{
    Check failure;
    bool failed = false;
    const Version* found = nullptr;
    // A given file that can't be opened isn't recorded as a failure, so the folder search decides
    // the result. One that opens is judged by its own name, not against `version`.
    if (!given.empty() && can_open(given)) {
        Check c = check(given, found);
        if (c.status == 0)
            return c;
        failure = c;
        failed = true;
    }
    for (std::string folder : folders) {
        if (folder.empty())
            continue;
        if (folder.back() != '/')
            folder += '/';
        std::string candidate = folder + version.set + ".zip";
        if (!can_open(candidate))
            continue;
        Check c = check(candidate, found);
        if (c.status == 0)
            return c;
        // Only the earliest failure is kept, so a problem with the given file outranks those found
        // in the folders. A later folder can still succeed.
        if (!failed) {
            failure = c;
            failed = true;
        }
    }
    if (failed)
        return failure;
    Check none;
    none.status = 1;
    none.missing = std::string(version.set) + ".zip";
    return none;
}

} // namespace romset
