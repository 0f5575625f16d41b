// Release versions: parsing, tails, order and release pages.
#include "settings/versions.h"

#include <gtest/gtest.h>

namespace {

using update_check::version;

// For texts that are meant to be valid. It uses EXPECT because ASSERT returns without a value and
// so can't stand in a function that returns one; after a failure the caller goes on with whatever
// v holds.
version parsed(const std::string& text)
{
    version v;
    EXPECT_TRUE(update_check::parse_version(text, v)) << text;
    return v;
}

TEST(ReleaseVersions, Parsing)
{
    struct Case {
        std::string text;
        bool ok;
        std::vector<int32_t> numbers = {};
        std::string pre = "";
    };
    // A version has one to four numbers of at most nine digits, which keeps them within int32_t,
    // and may have a tail of up to 40 characters. A tail such as -5-g3fa2c91, a commit count and a
    // hash, is refused; -5-gab passes because its hash is too short to count as one. In the last
    // two cases the part before the letters has 41 characters, so 23 more make 64, which is still
    // taken, and 24 make 65, which isn't.
    const Case cases[] = {
        {"v1.0.0", true, {1, 0, 0}, ""},
        {"v1.0.0-rc1", true, {1, 0, 0}, "rc1"},
        {"1.2", true, {1, 2}, ""},
        {"v2.0.0-alpha.1", true, {2, 0, 0}, "alpha.1"},
        {"V3-beta2", true, {3}, "beta2"},
        {"v999999999", true, {999999999}, ""},
        {"v1000000000", false},
        {"1.2.3.4", true, {1, 2, 3, 4}, ""},
        {"1.2.3.4.5", false},
        {"1.2.3.4-rc1", true, {1, 2, 3, 4}, "rc1"},
        {"1.2.3.4.5-rc1", false},
        {"v", false},
        {"v.1", false},
        {"1..2", false},
        {"1.", false},
        {"", false},
        {"v1.0.0-", false},
        {"v1.0.0+x", false},
        {"v1.0.0-rc1-dirty", false},
        {"v1.0.0-rc1-5-g3fa2c91", false},
        {"v1.0.0--rc1", false},
        {"v1.0.0-rc1-5-gab", true, {1, 0, 0}, "rc1-5-gab"},
        {"v1.0.0-rc1-x-g3fa2c91", true, {1, 0, 0}, "rc1-x-g3fa2c91"},  // not a count before the hash
        {"v1.0.0-1rc", false},
        {"v1.0.0-rc_1", false},
        {"v1.0.0-" + std::string(40, 'a'), true, {1, 0, 0}, std::string(40, 'a')},
        {"v1.0.0-" + std::string(41, 'a'), false},
        // Only the length stands between these two.
        {"v999999999.999999999.999999999.999999999-" + std::string(23, 'a'), true,
         {999999999, 999999999, 999999999, 999999999}, std::string(23, 'a')},
        {"v999999999.999999999.999999999.999999999-" + std::string(24, 'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        version v;
        EXPECT_EQ(update_check::parse_version(c.text, v), c.ok);
        // After a refusal v isn't looked at, so nothing may rely on what it holds then.
        if (c.ok) {
            EXPECT_EQ(v.numbers, c.numbers);
            EXPECT_EQ(v.pre, c.pre);
        }
    }
}

TEST(ReleaseVersions, TailsAndTheLeadingV)
{
    struct Case {
        const char* pre;
        std::string::size_type at;
    };
    // The result is the index where the closing word and its number begin: in "alpha.1-beta" that
    // is 8, just past the hyphen. The number may be missing, as in "rc", but ten digits are too
    // many, and "alpha" is not one of the words found.
    const Case cases[] = {
        {"rc1", 0}, {"x-rc2", 2}, {"beta12", 0}, {"rc", 0}, {"alpha.1-beta", 8},
        {"rc1x", std::string::npos}, {"rc1234567890", std::string::npos}, {"", std::string::npos},
        {"x-", std::string::npos}, {"alpha", std::string::npos},
    };
    for (const Case& c : cases)
        EXPECT_EQ(update_check::prerelease_at(c.pre), c.at) << c.pre;
    EXPECT_EQ(update_check::without_v("v1.0.1"), "1.0.1");
    EXPECT_EQ(update_check::without_v("V1"), "1");
    EXPECT_EQ(update_check::without_v("1.0.1"), "1.0.1");
    // One letter is taken off at most, so the second v stays.
    EXPECT_EQ(update_check::without_v("vv1"), "v1");
}

TEST(ReleaseVersions, Order)
{
    // Oldest first; each is newer than everything before it.
    const std::vector<std::string> chain = {
        "v1.0.0-alpha", "v1.0.0-alpha.2", "v1.0.0-alpha.10", "v1.0.0-alpha.x", "v1.0.0-alpha.x.1",
        "v1.0.0-beta1", "v1.0.0-beta2", "v1.0.0-rc", "v1.0.0-rc1", "v1.0.0-rc2", "v1.0.0", "v1.0.1-beta1",
        "v1.0.1", "v1.2", "v2",
    };
    // Compares all 15 versions with one another and with themselves, 225 pairs, so both directions
    // of the order are covered. Numbers within a tail compare by value, which puts alpha.2 before
    // alpha.10, and a number comes before a word.
    for (size_t i = 0; i < chain.size(); ++i) {
        for (size_t j = 0; j < chain.size(); ++j) {
            int want = i < j ? -1 : i > j ? 1 : 0;
            EXPECT_EQ(update_check::compare(parsed(chain[i]), parsed(chain[j])), want)
                << chain[i] << " against " << chain[j];
        }
    }
    struct Equal {
        const char* a;
        const char* b;
    };
    // Numbers left out count as 0, both in the version and after the tail's word.
    const Equal equal[] = {{"v1.0", "v1.0.0"}, {"v1.0.0-rc", "v1.0.0-rc0"}, {"1.0.0-beta", "v1.0.0-beta0"}};
    for (const Equal& e : equal)
        EXPECT_EQ(update_check::compare(parsed(e.a), parsed(e.b)), 0) << e.a << " and " << e.b;
    // A base with a tail after it: the base decides first.
    EXPECT_EQ(update_check::compare(parsed("v1.0.0-alpha-rc1"), parsed("v1.0.0-alpha-beta3")), 1);
    // With equal bases the one with a further tail is the older, just as v1.0.0-rc1 comes before
    // v1.0.0.
    EXPECT_EQ(update_check::compare(parsed("v1.0.0-alpha-rc1"), parsed("v1.0.0-alpha")), -1);
}

TEST(ReleaseVersions, ReleasePages)
{
    const std::string base = "https://github.com/tolvenar/";
    // A page address of exactly `n` characters, parts of 100 at most.
    auto page_of_length = [&](size_t n) {
        // This start has 254 characters, so 300 adds 46 and 301 adds 47. Both stay below the limit
        // of 100 for one part, which leaves the total length as the reason for the refusal. An n
        // below 254 would wrap round in the subtraction.
        std::string url = base + "zk4-ostrel/releases/tag/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/";
        return url + std::string(n - url.size(), 'c');
    };
    struct Case {
        std::string url;
        std::string repo;
        bool ok;
    };
    // An empty repo accepts another repository of the same account, while a given one has to
    // match. Scheme, host and account are compared exactly, so http, a longer host name and a
    // capital letter in the account are each refused.
    const Case cases[] = {
        {base + "zk4-ostrel/releases/tag/v1.0.1", "zk4-ostrel", true},
        {base + "zk4-ostrel/releases/tag/v1.0.1+build_7.x", "zk4-ostrel", true},
        {base + "other/releases/tag/v1.0.1", "zk4-ostrel", false},
        {base + "other/releases/tag/v1.0.1", "", true},
        {base + "zk4-ostrel/tags/v1.0.1", "zk4-ostrel", false},
        {base + "zk4-ostrel/releases", "zk4-ostrel", false},
        {base + "zk4-ostrel/releases/", "zk4-ostrel", false},
        {base + "zk4-ostrel/releases/tag/..", "zk4-ostrel", false},
        {base + "zk4-ostrel/releases/tag/v 1", "zk4-ostrel", false},
        {base + "zk4-ostrel/releases/tag/" + std::string(100, 'a'), "zk4-ostrel", true},
        {base + "zk4-ostrel/releases/tag/" + std::string(101, 'a'), "zk4-ostrel", false},
        {page_of_length(300), "zk4-ostrel", true},
        {page_of_length(301), "zk4-ostrel", false},
        {"http://github.com/tolvenar/zk4-ostrel/releases/tag/v1", "zk4-ostrel", false},
        {"https://github.com.example/tolvenar/zk4-ostrel/releases/tag/v1", "zk4-ostrel", false},
        {"https://github.com/Tolvenar/zk4-ostrel/releases/tag/v1", "zk4-ostrel", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " (" + std::to_string(c.url.size()) + ")");
        EXPECT_EQ(update_check::release_page_ok(c.url, c.repo), c.ok);
    }
}

} // namespace
