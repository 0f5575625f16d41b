// POSIX forms of the data folder's file-system calls.
#include "settings/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace data_folder::paths {

// On failure `out` is reset to the defaults, so a caller that reuses one Info never sees the last
// entry's values; an empty path fails without a system call.
bool info(const std::string& path, Info& out)
{
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        out = Info{};
        return false;
    }
    out.kind = S_ISREG(st.st_mode) ? Kind::file : S_ISDIR(st.st_mode) ? Kind::folder : Kind::other;
    out.size = static_cast<std::uint64_t>(st.st_size);
    // Whole seconds are scaled before the rest is added: 2 s and 5 ns give 2000000005.
    out.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool is_file(const std::string& path)
{
    Info i;
    return info(path, i) && i.kind == Kind::file;
}

bool is_folder(const std::string& path)
{
    Info i;
    return info(path, i) && i.kind == Kind::folder;
}

bool exists(const std::string& path)
{
    // lstat looks at the link itself, where info() would report a link with a missing target as
    // nothing.
    struct stat st{};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool remove(const std::string& path)
{
    if (::unlink(path.c_str()) == 0)
        return true;
    // unlink refuses a folder with EISDIR on Linux and EPERM by POSIX; rmdir in turn refuses one
    // that still has entries.
    return (errno == EISDIR || errno == EPERM) && ::rmdir(path.c_str()) == 0;
}

bool make_folder(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (is_folder(path))
        return true;
    // is_folder's own stat may have changed errno, so the creation's code is put back for
    // error_text().
    if (ec)
        errno = ec.value();
    return false;
}

bool rename_no_replace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Other failures, EEXIST among them, return here with errno untouched.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename: a hard link fails just as
    // surely when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

std::string error_text()
{
    return std::strerror(errno);
}

std::int64_t now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace data_folder::paths
