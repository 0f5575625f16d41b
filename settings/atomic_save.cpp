// Files written whole through a temporary name.
#include "settings/atomic_save.h"

#include "settings/build_info.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(const std::string& temporary, const std::string& target)
{
    std::remove(temporary.c_str());
    std::fprintf(stderr, "couldn't save %s\n", target.c_str());
    return false;
}

} // namespace

bool commit_save(std::FILE* file, const std::string& temporary, const std::string& target)
{
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    // The data must be on the disk before the rename makes it the target.
    ok = ok && fsync(fileno(file)) == 0;
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0)
        return fail(temporary, target);
    return true;
}

bool save_file_atomically(const std::string& target, const void* data, size_t length)
{
    std::string temporary = target + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "couldn't save %s\n", target.c_str());
        return false;
    }
    if (length > 0 && std::fwrite(data, 1, length, file) != length) {
        std::fclose(file);
        return fail(temporary, target);
    }
    return commit_save(file, temporary, target);
}

bool file_exists(const char* path)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    // fopen succeeds on a folder on POSIX; a folder is not a file here.
    struct stat st{};
    bool regular = fstat(fileno(f), &st) == 0 && !S_ISDIR(st.st_mode);
    std::fclose(f);
    return regular;
}

void write_build_stamp(const char* path)
{
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return;
    constexpr size_t size = build_info::kStampSize;
    if (std::fwrite(build_info::kStamp, 1, size, f) == size && std::fflush(f) == 0)
        fsync(fileno(f));
    std::fclose(f);
}
