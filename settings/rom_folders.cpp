// Where ROM sets are looked for, and the problem sentences of a checked set.
#include "settings/rom_folders.h"

#include "settings/settings.h"
#include "settings/texts.h"

#include <SDL2/SDL_filesystem.h>
#include <SDL2/SDL_stdinc.h>

namespace {

// The path up to and including its last separator; "./" without one. Only
// Windows takes a backslash for a separator: elsewhere it is part of a name.
std::string folder_of(const std::string& path)
{
#ifdef _WIN32
    size_t at = path.find_last_of("/\\");
#else
    size_t at = path.rfind('/');
#endif
    // "/games/sets/a.zip" has its last slash at 11 and gives "/games/sets/"; a bare "a.zip" gives
    // "./".
    return at == std::string::npos ? "./" : path.substr(0, at + 1);
}

std::string program_folder()
{
    char* base = SDL_GetBasePath();
    if (!base)
        return {};
    // SDL allocates the text, so it is copied first and then given back with SDL_free. Without a
    // path the result is empty, and rom_folders leaves that entry out.
    std::string folder = base;
    SDL_free(base);
    return folder;
}

} // namespace

std::vector<std::string> Settings::rom_folders(const Settings& s, const std::string& data_folder)
{
    return rom_folders(s, data_folder, program_folder(), process_environment());
}

std::vector<std::string> Settings::rom_folders(const Settings& s, const std::string& data_folder,
                                               const std::string& base_path, const Environment& env)
{
    // Listed in the order of search, the player's own folder first. Entries may repeat and aren't
    // checked for existence.
    std::vector<std::string> folders;
    if (!s.roms.empty())
        folders.push_back(s.roms);
    for (const auto& [set, path] : s.zips) {
        // Settings::parse makes an entry for every known set, with an empty path where none was
        // chosen.
        if (!path.empty())
            folders.push_back(folder_of(path));
    }
    // No slash is added because SDL's base path ends with a separator; data_folder below gets one.
    if (!base_path.empty())
        folders.push_back(base_path + "roms");
    folders.push_back(data_folder + "/roms");
    if (!s.secondary_roms.empty())
        folders.push_back(s.secondary_roms);

    std::string home = ".";
    for (const char* variable : {"HOME", "USERPROFILE"}) {
        std::optional<std::string> value = env(variable);
        // A variable that is set but empty counts as missing: an empty HOME passes the choice on
        // to USERPROFILE, and with neither the current folder stands in.
        if (value && !value->empty()) {
            home = *value;
            break;
        }
    }
    folders.push_back(home + "/Downloads");
    folders.push_back(home + "/Downloads/zk4-roms");
    return folders;
}

namespace romset {

std::string problem_text(const Check& check)
{
    switch (check.status) {
    case 1:
        return texts::format(texts::Key::G_WHY_NOT_FOUND, {{"file", check.missing}});
    case 2:
        return texts::format(texts::Key::G_WHY_NOT_A_SET, {{"file", check.missing}});
    case 3:
        return texts::str(texts::Key::G_WHY_NO_BIOS);
    case 4:
        return texts::format(texts::Key::G_WHY_NO_DISC, {{"file", check.missing}});
    default:
        // Other statuses, a usable set's included, have no sentence.
        return {};
    }
}

} // namespace romset
