// File-system queries and changes used by the data folder code, in the form
// its rules speak of: an entry's kind, size and modification time in
// nanoseconds, and a rename that never replaces.
#pragma once

#include <cstdint>
#include <string>

namespace data_folder::paths {

enum class Kind { none, file, folder, other };

struct Info {
    Kind kind = Kind::none;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since 1970
};

// Follows links, as opening the path would; false when there is nothing.
bool info(const std::string& path, Info& out);
bool is_file(const std::string& path);
bool is_folder(const std::string& path);
// Any entry at all, a dangling link included.
bool exists(const std::string& path);
// A file, or a folder when it is empty.
bool remove(const std::string& path);
// Makes the folder and those above it; true when it exists afterwards.
bool make_folder(const std::string& path);
// Moves `from` to `to` only when nothing is at `to`: a file that appears
// there meanwhile is never replaced. errno is EEXIST when one was there.
bool rename_no_replace(const std::string& from, const std::string& to);
// The system's text for the last failure.
std::string error_text();
std::int64_t now();

} // namespace data_folder::paths
