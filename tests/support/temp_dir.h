// A uniquely named temporary folder that is removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

namespace zktest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return root; }
    // root / name as a string, the form the program's file functions take.
    std::string file(const std::string& name) const;

private:
    std::filesystem::path root;
};

} // namespace zktest
