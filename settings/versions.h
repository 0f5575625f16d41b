// Release versions: which tags name a release, which of two is newer, and
// whether an address is a release page of this program's repository.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace update_check {

// The repository on the code host, and the owner whose pages count.
inline constexpr const char* kRepository = "zk4-ostrel";
inline constexpr const char* kOwner = "tolvenar";
inline constexpr const char* kCodeHost = "github.com";

struct version {
    std::vector<std::int32_t> numbers;  // 1 to 4, each 0..999,999,999
    std::string pre;                    // after the "-" that follows the numbers
};

// True when the text is a release version (v1.0.0, 1.2, v2.0.0-alpha.1,
// V3-beta2); a build past a tag (-5-g3fa2c91) or a dirty one is not.
bool parse_version(const std::string& text, version& out);
// Where the rc/beta tail of a pre-release text starts, or npos.
std::string::size_type prerelease_at(const std::string& pre);
// 1 when a is newer than b, -1 when older, 0 when equal.
int compare(const version& a, const version& b);
// The text without one leading "v" or "V".
std::string without_v(const std::string& text);
// A release page of the owner's repository `repo` on the code host; an empty
// `repo` skips the repository name.
bool release_page_ok(const std::string& url, const std::string& repo);

} // namespace update_check
