// Path calls: status, folder making, removal and the program's folder.
#include "platform/sdl/sdl3.h"

#include <filesystem>
#include <sys/stat.h>

namespace sdl3 {

// Status, folder making and removal return a bool and set SDL's error on false. A failed status
// query also resets a given `info`, so the caller is left with no stale type or size.
bool get_path_info(const char* path, PathInfo* info)
{
    struct stat st {};
    if (!path || ::stat(path, &st) != 0) {
        if (info)
            *info = PathInfo{};
        SDL_SetError("can't read %s", path ? path : "(null)");
        return false;
    }
    if (info) {
        info->type = S_ISREG(st.st_mode) ? PathType::file : S_ISDIR(st.st_mode) ? PathType::directory : PathType::other;
        info->size = static_cast<std::uint64_t>(st.st_size);
    }
    return true;
}

bool create_directory(const char* path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // create_directories returns false for a folder that already exists, so success is judged by
    // what stands there afterwards.
    if (std::filesystem::is_directory(path, ec))
        return true;
    SDL_SetError("can't make the folder %s", path);
    return false;
}

bool remove_path(const char* path)
{
    std::error_code ec;
    // remove also returns false when nothing was there, so a missing path counts as a failure.
    if (std::filesystem::remove(path, ec))
        return true;
    SDL_SetError("can't remove %s", path);
    return false;
}

std::string base_path()
{
    char* p = SDL_GetBasePath();
    std::string s = p ? p : "";
    SDL_free(p);
    return s;
}

} // namespace sdl3
