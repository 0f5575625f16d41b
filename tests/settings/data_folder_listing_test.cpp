// Folder listing, size texts and the removal of stale spare copies.
#include "settings/data_folder.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

namespace {

namespace fs = std::filesystem;
using data_folder::Entry;

// Sets a file's modification time to `seconds` before now.
void age(const std::string& path, int seconds)
{
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    // utimensat takes the access time first and the modification time second; both get the same
    // value.
    times[1] = times[0];
    // A failed ASSERT only leaves this function, which must return void for it; the calling test
    // carries on.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Names are ordered by byte value alone: the file "B" (0x42) comes before the folder "a" (0x61),
// and "a" before "a.txt" because it is a prefix of it. The flag in an Entry is true for a file.
TEST(FolderListing, SortedByBytesFoldersFirst)
{
    zktest::TempDir dir;
    for (const char* name : {"b", "a.txt", "B"})
        zktest::write_text(dir.file(name), "x");
    fs::create_directory(dir.path() / "a");
    std::vector<Entry> want = {{"B", true}, {"a", false}, {"a.txt", true}, {"b", true}};
    EXPECT_EQ(data_folder::list_folder(dir.path().string()), want);
    EXPECT_EQ(data_folder::list_folder(dir.path().string() + "/"), want);
    EXPECT_TRUE(data_folder::list_folder(dir.file("missing")).empty());
}

// A megabyte is 1048576 bytes here, and the text is rounded, not cut: 104857 bytes are just under
// 0.1 and still give "0.1 MB". UINT64_MAX is one byte short of 2^64, and 2^64 / 2^20 =
// 17592186044416.
TEST(FolderListing, Megabytes)
{
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.0 MB"}, {1048576, "1.0 MB"}, {1572864, "1.5 MB"}, {104857, "0.1 MB"},
        {67108864, "64.0 MB"}, {UINT64_MAX, "17592186044416.0 MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(data_folder::megabytes(c.bytes), c.text) << c.bytes;
}

// Runs the removal twice over one folder, first with the age limit and then without it, so the
// second list is the first less the copy that was too young.
TEST(FolderListing, StaleCopies)
{
    zktest::TempDir dir;
    const std::string target = dir.file("looks.ini");
    const std::string mine = target + ".copy-100";
    auto make = [&](const std::string& name, int seconds_old) {
        zktest::write_text(dir.file(name), "copy");
        age(dir.file(name), seconds_old);
    };
    make("looks.ini.copy-100", 3600);  // kept, whatever its age
    make("looks.ini.copy-200", 61);
    // The limit lies between 59 and 61 seconds. The file keeps ageing while the test runs, so the
    // first removal has to follow soon.
    make("looks.ini.copy-300", 59);
    // An empty suffix after ".copy-" still makes a copy, so this one is removed.
    make("looks.ini.copy-", 120);
    make("looks.ini.cop", 120);         // not a copy
    make("unlocks.ini.copy-200", 120);  // another target's
    fs::create_directory(dir.path() / "looks.ini.copy-400");  // a folder stays

    data_folder::remove_stale_copies(target, mine, true);
    std::vector<Entry> want = {{"looks.ini.cop", true},      {"looks.ini.copy-100", true},
                               {"looks.ini.copy-300", true}, {"looks.ini.copy-400", false},
                               {"unlocks.ini.copy-200", true}};
    EXPECT_EQ(data_folder::list_folder(dir.path().string()), want);

    // With false the age no longer counts and copy-300 goes as well; the caller's own copy and the
    // folder still stay.
    data_folder::remove_stale_copies(target, mine, false);
    want = {{"looks.ini.cop", true}, {"looks.ini.copy-100", true}, {"looks.ini.copy-400", false},
            {"unlocks.ini.copy-200", true}};
    EXPECT_EQ(data_folder::list_folder(dir.path().string()), want);

    // No separator, or no such folder: nothing at all is done.
    data_folder::remove_stale_copies("looks.ini", "", false);
    data_folder::remove_stale_copies(dir.file("gone/looks.ini"), "", false);
    EXPECT_EQ(data_folder::list_folder(dir.path().string()), want);
}

TEST(FolderListing, BackslashIsPartOfANameHere)
{
    zktest::TempDir dir;
    // On this system "x\looks.ini" is one file name in the folder.
    zktest::write_text(dir.file("x\\looks.ini.copy-5"), "copy");
    // With '/' as the only separator the backslash belongs to the name, so the copy is found in
    // the temporary folder itself and removed. Splitting at the backslash would look in a folder
    // "x" that doesn't exist and leave the copy behind.
    data_folder::remove_stale_copies(dir.file("x\\looks.ini"), "", false, '/');
    EXPECT_TRUE(data_folder::list_folder(dir.path().string()).empty());
}

} // namespace
