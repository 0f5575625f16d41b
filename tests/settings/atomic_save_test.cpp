// Files written whole through a temporary name.
#include "settings/atomic_save.h"
#include "settings/build_info.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Saves to one path three times: to create it, to replace it with shorter contents while a stale
// temporary is in the way, and to empty it.
TEST(AtomicSave, CreatesAndReplacesTheTarget)
{
    zktest::TempDir dir;
    std::string target = dir.file("sram.bin");
    std::vector<uint8_t> first(32768, 0x5A);
    ASSERT_TRUE(save_file_atomically(target, first.data(), first.size()));
    EXPECT_EQ(zktest::read_file(target), first);

    // A stale temporary from an earlier crash is simply overwritten.
    zktest::write_text(target + ".tmp", "left over from a crash, and longer than the new file");
    // Three bytes follow 32768 in the target and a longer text in the temporary, so a tail left
    // over from either would make the comparison below fail.
    std::vector<uint8_t> second = {1, 2, 3};
    ASSERT_TRUE(save_file_atomically(target, second.data(), second.size()));
    EXPECT_EQ(zktest::read_file(target), second);
    EXPECT_FALSE(fs::exists(target + ".tmp"));

    // A null pointer with size zero is a valid save: the three bytes are replaced by an existing,
    // empty file.
    ASSERT_TRUE(save_file_atomically(target, nullptr, 0));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

// Every case must return false, print one line and leave the target as it was, whether that means
// the old contents or no file at all.
TEST(AtomicSave, ReportsATemporaryThatCannotBeCreated)
{
    zktest::TempDir dir;
    std::vector<uint8_t> old = {9};
    std::vector<uint8_t> data(128, 1);
    struct Case {
        const char* what;
        std::string target;
        bool keeps_old;
    };
    std::vector<Case> cases = {{"missing folder", dir.file("nowhere/eeprom.bin"), false}};

    // A folder where the temporary would go.
    std::string blocked = dir.file("blocked.bin");
    // This save has to succeed before the folder takes the temporary's name, so that there are old
    // contents to find unchanged after the failed save.
    ASSERT_TRUE(save_file_atomically(blocked, old.data(), old.size()));
    fs::create_directory(blocked + ".tmp");
    cases.push_back({"temporary name taken by a folder", blocked, true});

    // Root writes into read-only folders, so that case needs another user.
    if (geteuid() != 0) {
        fs::create_directory(dir.path() / "locked");
        std::string locked = dir.file("locked/eeprom.bin");
        ASSERT_TRUE(save_file_atomically(locked, old.data(), old.size()));
        // Without write permission no new entry can be made in the folder, while read and execute
        // still let the check below open the old file. The first save therefore comes before this
        // step.
        fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"read-only folder", locked, true});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(save_file_atomically(c.target, data.data(), data.size()));
        // The whole captured output is compared, so the message must name the target rather than
        // the temporary and must appear just once.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "couldn't save " + c.target + "\n");
        if (c.keeps_old)
            EXPECT_EQ(zktest::read_file(c.target), old);
        else
            EXPECT_FALSE(fs::exists(c.target));
    }
}

// Calls the last step of a save directly, with a stream the test has opened and filled, to reach a
// failure that comes after the writing.
TEST(AtomicSave, CommitSaveLeavesTheTargetWhenTheRenameFails)
{
    zktest::TempDir dir;
    // A folder in the target's place makes the rename fail after the write.
    std::string target = dir.file("looks.ini");
    fs::create_directory(target);
    // The file inside shows afterwards that the folder was neither removed nor emptied to make
    // room for the new file.
    zktest::write_text(target + "/inside", "kept");
    std::string temporary = target + ".new";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("new contents", f);
    testing::internal::CaptureStderr();
    // The stream is handed over still open, and the test doesn't close it afterwards. On failure
    // the temporary must be gone too.
    EXPECT_FALSE(commit_save(f, temporary, target));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "couldn't save " + target + "\n");
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(zktest::read_text(target + "/inside"), "kept");
}

TEST(AtomicSave, FileExistsAndBuildStamp)
{
    zktest::TempDir dir;
    // A folder doesn't count as a file, even though the path exists.
    EXPECT_FALSE(file_exists(dir.path().c_str()));
    EXPECT_FALSE(file_exists(dir.file("absent").c_str()));
    std::string marker = dir.file("gpu-start.crashed");
    write_build_stamp(marker.c_str());
    EXPECT_TRUE(file_exists(marker.c_str()));
    EXPECT_EQ(zktest::read_text(marker), std::string("v1.0.0-rc1 2026-12-10 ") + build_info::kCommit);
    // Version and date, each with a space after it, take 10 + 1 + 10 + 1 = 22 characters; the
    // seven of the commit make 29, so no newline follows.
    EXPECT_EQ(zktest::read_text(marker).size(), 29u);
    write_build_stamp(dir.file("nowhere/marker").c_str());
    EXPECT_FALSE(file_exists(dir.file("nowhere/marker").c_str()));
}

} // namespace
