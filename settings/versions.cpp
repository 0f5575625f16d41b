// Release version parsing and ordering.
#include "settings/versions.h"

#include <algorithm>
#include <cctype>

namespace update_check {
namespace {

// Parses release tags, orders two parsed versions and vets the address of a release page. Parsing
// splits a tag into up to four numbers and a pre-release text; ordering looks at the numbers
// first, then at the pre-release text as a base and an rc or beta tail. Ordering relies on limits
// checked earlier: digit runs of at most nine characters, so the conversions cannot overflow. The
// functions share no state, and parsed versions pass between them by reference.
bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool all_of(const std::string& s, bool (*test)(char))
{
    return std::all_of(s.begin(), s.end(), test);
}

// Keeps empty parts, so "a--b" cut at '-' gives "a", "" and "b", and an empty text gives one empty
// part. Callers rely on this to reject doubled or trailing separators.
std::vector<std::string> split(const std::string& s, char at)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = s.find(at, start);
        parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// "beta" or "rc" followed by 0 to 9 digits.
bool is_tail(const std::string& part)
{
    for (const char* kind : {"beta", "rc"}) {
        std::string k = kind;
        if (part.compare(0, k.size(), k) == 0) {
            std::string rest = part.substr(k.size());
            // A bare "beta" passes, since the digit test holds for an empty rest. The limit of
            // nine keeps the later conversion in range.
            return rest.size() <= 9 && all_of(rest, digit);
        }
    }
    return false;
}

bool numeric_field(const std::string& f)
{
    return !f.empty() && f.size() <= 9 && all_of(f, digit);
}

int sign(long long d) { return d > 0 ? 1 : d < 0 ? -1 : 0; }

// An empty base is newer than a named one. Numeric fields compare by value and rank below text, so
// alpha.2 < alpha.10 < alpha.x.
int compare_bases(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
    std::vector<std::string> fa = split(a, '.'), fb = split(b, '.');
    size_t n = std::min(fa.size(), fb.size());
    for (size_t i = 0; i < n; ++i) {
        bool na = numeric_field(fa[i]), nb = numeric_field(fb[i]);
        if (na && nb) {
            int d = sign(std::stoll(fa[i]) - std::stoll(fb[i]));
            if (d)
                return d;
        } else if (na != nb) {
            return na ? -1 : 1;
        } else if (fa[i] != fb[i]) {
            return fa[i] < fb[i] ? -1 : 1;
        }
    }
    // With all shared fields equal, the longer base is newer: alpha < alpha.1.
    return sign(static_cast<long long>(fa.size()) - static_cast<long long>(fb.size()));
}

// A tail's kind (beta older than rc) and its number.
std::pair<int, long long> tail_rank(const std::string& tail)
{
    bool beta = tail[0] == 'b';
    std::string digits = tail.substr(beta ? 4 : 2);
    return {beta ? 0 : 1, digits.empty() ? 0 : std::stoll(digits)};
}

bool page_part_ok(const std::string& part)
{
    if (part.empty() || part == "." || part == ".." || part.size() > 100)
        return false;
    return std::all_of(part.begin(), part.end(), [](char c) {
        return letter(c) || digit(c) || c == '+' || c == '-' || c == '.' || c == '_';
    });
}

} // namespace

// On failure `out` may hold the numbers read so far, so use it only after true.
bool parse_version(const std::string& text, version& out)
{
    out.numbers.clear();
    out.pre.clear();
    if (text.empty() || text.size() > 64)
        return false;
    size_t i = 0;
    if (text[0] == 'v' || text[0] == 'V')
        i = 1;
    while (true) {
        size_t start = i;
        // Reads up to ten digits, one more than allowed, so that an overlong number shows up as
        // length 10 and is refused before std::stoi.
        while (i < text.size() && digit(text[i]) && i - start < 10)
            ++i;
        size_t length = i - start;
        if (length == 0 || length > 9)
            return false;
        out.numbers.push_back(std::stoi(text.substr(start, length)));
        if (i == text.size())
            return out.numbers.size() <= 4;
        if (text[i] == '.') {
            ++i;
            continue;
        }
        if (out.numbers.size() > 4 || text[i] != '-')
            return false;
        break;
    }
    out.pre = text.substr(i + 1);
    if (out.pre.empty() || out.pre.size() > 40 || !letter(out.pre[0]))
        return false;
    if (!std::all_of(out.pre.begin(), out.pre.end(),
                     [](char c) { return letter(c) || digit(c) || c == '-' || c == '.'; }))
        return false;
    std::vector<std::string> parts = split(out.pre, '-');
    for (const std::string& part : parts) {
        if (part.empty() || part == "dirty")
            return false;
    }
    if (parts.size() >= 2) {
        const std::string& last = parts.back();
        const std::string& count = parts[parts.size() - 2];
        // The shape of a build some commits past a tag: -5-g3fa2c91.
        if (last.size() >= 5 && last[0] == 'g' && all_of(last.substr(1), hex) && all_of(count, digit))
            return false;
    }
    return true;
}

// Only the piece after the last dash can be the tail: "alpha-rc2" gives 6, "beta2" gives 0, and
// "alpha.1" gives npos.
std::string::size_type prerelease_at(const std::string& pre)
{
    size_t dash = pre.rfind('-');
    size_t at = dash == std::string::npos ? 0 : dash + 1;
    return is_tail(pre.substr(at)) ? at : std::string::npos;
}

int compare(const version& a, const version& b)
{
    size_t n = std::max(a.numbers.size(), b.numbers.size());
    for (size_t i = 0; i < n; ++i) {
        // Missing numbers count as 0, so 1.2 equals 1.2.0.
        long long x = i < a.numbers.size() ? a.numbers[i] : 0;
        long long y = i < b.numbers.size() ? b.numbers[i] : 0;
        if (x != y)
            return x > y ? 1 : -1;
    }
    auto split_pre = [](const std::string& pre, std::string& base, std::string& tail) {
        size_t p = prerelease_at(pre);
        if (p == std::string::npos) {
            base = pre;
            tail.clear();
        } else {
            // Drops the dash before the tail too: "alpha-rc2" becomes "alpha" and "rc2".
            base = p == 0 ? std::string() : pre.substr(0, p - 1);
            tail = pre.substr(p);
        }
    };
    std::string base_a, tail_a, base_b, tail_b;
    split_pre(a.pre, base_a, tail_a);
    split_pre(b.pre, base_b, tail_b);
    if (int d = compare_bases(base_a, base_b))
        return d;
    // The bases are equal here, so the side without a tail is the finished one: 1.0.0 is newer
    // than 1.0.0-rc1.
    if (tail_a.empty() || tail_b.empty())
        return tail_a.empty() == tail_b.empty() ? 0 : (tail_a.empty() ? 1 : -1);
    auto ra = tail_rank(tail_a), rb = tail_rank(tail_b);
    if (ra.first != rb.first)
        return ra.first > rb.first ? 1 : -1;
    return sign(ra.second - rb.second);
}

std::string without_v(const std::string& text)
{
    if (!text.empty() && (text[0] == 'v' || text[0] == 'V'))
        return text.substr(1);
    return text;
}

bool release_page_ok(const std::string& url, const std::string& repo)
{
    if (url.size() >= 301)
        return false;
    // The closing slash makes the owner match whole, not as the start of a longer name.
    const std::string prefix = std::string("https://") + kCodeHost + "/" + kOwner + "/";
    if (url.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::vector<std::string> parts = split(url.substr(prefix.size()), '/');
    if (parts.size() < 3)
        return false;
    if ((!repo.empty() && parts[0] != repo) || parts[1] != "releases")
        return false;
    // Applies to the repository name even when `repo` is empty. It refuses empty parts, hence a
    // trailing slash, dot segments that would climb out of the path, and characters such as '?',
    // '#' and '%'.
    return std::all_of(parts.begin(), parts.end(), page_part_ok);
}

} // namespace update_check
