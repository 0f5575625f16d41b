// Files for the fuzz targets whose readers take a path: a folder of the
// run's own under the temporary folder, removed when the run ends.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzzing {

// `target` names the folder (with the process id); `name` is the file in it.
inline std::string scratch_file(const char* target, const char* name)
{
    struct Folder {
        std::filesystem::path dir;
        explicit Folder(const char* target)
            : dir(std::filesystem::temp_directory_path() / (std::string(target) + "." + std::to_string(getpid())))
        {
            std::filesystem::create_directories(dir);
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    };
    static const Folder folder(target);
    return (folder.dir / name).string();
}

} // namespace fuzzing
