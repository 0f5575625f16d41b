// room2.txt: written whole and private, read back only for the same room
// within 12 hours.
#include "online/rooms2/room2.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Times in these tests are doubles in milliseconds, so an hour is 3600000.
constexpr double kHourMs = 3600000.0;
// The letter c is itself a hex digit, so these 32 characters pass as a key; the malformed rows
// below start from it and break one thing each.
const std::string kKey(32, 'c');
const std::string kOwner = "0123456789abcdef0123456789ABCDEF";

// Each call gives a fresh record whose saved_line is still empty, so the first save made with it
// goes to the file whatever the file already holds.
online::Room2 member(const std::string& owner)
{
    online::Room2 r;
    r.code = "KXQ4M7";
    r.mid = "3f";
    r.mkey = kKey;
    r.owner_key = owner;
    return r;
}

TEST(Room2Membership, KeptTwelveHoursForTheSameRoom)
{
    zktest::TempDir dir;
    std::string file = dir.file("room2.txt");
    // A double holds this value exactly, and the file must show it as plain digits, 1700000000000,
    // with no exponent.
    double written = 1.7e12;
    online::Room2 creator = member(kOwner);
    online::room2_save_membership(creator, file, written);
    // The line is code, mid, mkey, owner key and time, parted by single spaces and closed by a
    // newline.
    EXPECT_EQ(zktest::read_text(file), "KXQ4M7 3f " + kKey + " " + kOwner + " 1700000000000\n");

    struct stat st{};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type bits, leaving owner read and write alone: the line holds keys.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    online::Membership m;
    // Eleven hours is inside the twelve hour limit and thirteen is past it.
    ASSERT_TRUE(online::room2_read_membership(file, "KXQ4M7", written + 11 * kHourMs, m));
    EXPECT_EQ(m.mid, "3f");
    EXPECT_EQ(m.mkey, kKey);
    EXPECT_EQ(m.owner_key, kOwner);
    EXPECT_FALSE(online::room2_read_membership(file, "KXQ4M7", written + 13 * kHourMs, m));
    // The age here is zero, so the last character of the code is the sole reason for the refusal.
    EXPECT_FALSE(online::room2_read_membership(file, "KXQ4M8", written, m));

    online::Room2 plain = member("");
    online::room2_save_membership(plain, file, written);
    // An empty owner key is written as a dash, which keeps the number of fields at five; reading
    // turns the dash back into an empty string.
    EXPECT_EQ(zktest::read_text(file), "KXQ4M7 3f " + kKey + " - 1700000000000\n");
    ASSERT_TRUE(online::room2_read_membership(file, "KXQ4M7", written, m));
    EXPECT_EQ(m.owner_key, "");

    online::room2_forget_membership(file);
    EXPECT_FALSE(online::room2_read_membership(file, "KXQ4M7", written, m));
}

TEST(Room2Membership, WrittenOnlyWhenTheMembershipChanges)
{
    zktest::TempDir dir;
    std::string file = dir.file("room2.txt");
    online::Room2 r = member("");
    online::room2_save_membership(r, file, 1000);
    // Text put in by hand shows whether the next save touches the file.
    zktest::write_text(file, "touched\n");
    // Only the time differs from the first save, and that doesn't count as a change; a new mid
    // does, and then the whole line is written with the new time, 3000.
    online::room2_save_membership(r, file, 2000);
    EXPECT_EQ(zktest::read_text(file), "touched\n");
    r.mid = "40";
    online::room2_save_membership(r, file, 3000);
    EXPECT_EQ(zktest::read_text(file), "KXQ4M7 40 " + kKey + " - 3000\n");

    // No data folder: nothing is written.
    online::Room2 other = member("");
    online::room2_save_membership(other, "", 1000);
    // The record must not remember a line that never reached a file.
    EXPECT_TRUE(other.saved_line.empty());
}

TEST(Room2Membership, MalformedLinesAreIgnored)
{
    zktest::TempDir dir;
    std::string file = dir.file("room2.txt");
    const std::string lines[] = {
        "KXQ4M7 3f " + kKey + " - ",                          // no time
        "KXQ4M7 3g " + kKey + " - 1000",                       // mid not hex
        "KXQ4M7 3f " + kKey.substr(1) + " - 1000",             // key of 31 digits
        "KXQ4M7 " + std::string(65, 'a') + " " + kKey + " - 1000",  // mid too long to be kept
        "",
    };
    // Room and time match in each row, so the fault in the line alone must refuse it.
    for (const std::string& line : lines) {
        zktest::write_text(file, line);
        online::Membership m;
        EXPECT_FALSE(online::room2_read_membership(file, "KXQ4M7", 1000, m)) << line;
    }
    // A bad owner key costs only the owner key: the membership itself is still read.
    zktest::write_text(file, "KXQ4M7 3f " + kKey + " nothex 1000\n");
    online::Membership m;
    ASSERT_TRUE(online::room2_read_membership(file, "KXQ4M7", 1000, m));
    EXPECT_EQ(m.owner_key, "");
    EXPECT_FALSE(online::room2_read_membership(dir.file("absent.txt"), "KXQ4M7", 1000, m));
}

} // namespace

// Membership ids run to 64 digits: a long one comes back whole after a
// restart, and one past 64 is no membership rather than a cut one.
TEST(Room2Membership, LongIdsComeBackWhole)
{
    zktest::TempDir dir;
    std::string file = dir.file("room2.txt");
    // 64 is the longest id allowed, so this row sits right on the limit.
    for (size_t digits : {40u, 64u}) {
        online::Room2 r = member("");
        r.mid = std::string(digits, 'e');
        online::room2_save_membership(r, file, 1.7e12);
        online::Membership m;
        ASSERT_TRUE(online::room2_read_membership(file, "KXQ4M7", 1.7e12, m)) << digits;
        EXPECT_EQ(m.mid, r.mid);
    }
    // One digit more than the limit, with the other fields well formed and no age.
    zktest::write_text(file, "KXQ4M7 " + std::string(65, 'e') + " " + kKey + " - 1700000000000\n");
    online::Membership m;
    EXPECT_FALSE(online::room2_read_membership(file, "KXQ4M7", 1.7e12, m));
}
