// A uniquely named temporary folder that is removed with everything in it.
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace zktest {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zk4test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("can't make a temporary folder");
    root = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Tests make folders read-only to provoke failures; give them back first.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root, ec);
}

std::string TempDir::file(const std::string& name) const
{
    return (root / name).string();
}

} // namespace zktest
