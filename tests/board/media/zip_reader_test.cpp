// Reading members of zip archives, and every way an archive can be refused.
#include "board/media/zip_reader.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// AddressSanitizer reserves terabytes of address space for its shadow: under
// it a limit on the address space stops the child before the reader runs.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceCanBeLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

using zktest::ZipEntry;

struct ReadCase {
    const char* what;
    std::vector<ZipEntry> entries;
    std::string comment;
    std::string member;
    std::vector<uint8_t> expected;  // when the read succeeds
    std::string error_tail;         // the error after the archive path or member, when it fails
};

std::vector<uint8_t> bytes_of(const std::string& s)
{
    return {s.begin(), s.end()};
}

TEST(ZipReader, ReadsMembersAndRefusesBadOnesWithTheirTexts)
{
    auto text = bytes_of("a member of some length, repeated; a member of some length, repeated");
    auto big = zktest::pattern_bytes(100000);
    std::vector<ReadCase> cases = {
        {"stored member", {{"a.bin", text}}, "", "a.bin", text, ""},
        {"deflated member", {{"a.bin", big, true}}, "", "a.bin", big, ""},
        {"several members, last one", {{"a", text}, {"b", big, true}, {"c", bytes_of("C")}}, "", "c", bytes_of("C"), ""},
        {"after an archive comment", {{"a.bin", text}}, std::string(65535, 'c'), "a.bin", text, ""},
        {"first of two equal names", {{"x", bytes_of("one")}, {"x", bytes_of("two")}}, "", "x", bytes_of("one"), ""},
        {"folder name kept", {{"roms/a.bin", text}}, "", "roms/a.bin", text, ""},
        {"bare name of a member in a folder", {{"roms/a.bin", text}}, "", "a.bin", {}, "a.bin not found in "},
        {"other letter case", {{"A.BIN", text}}, "", "a.bin", {}, "a.bin not found in "},
        {"missing member", {{"a.bin", text}}, "", "b.bin", {}, "b.bin not found in "},
        {"empty archive", {}, "", "a.bin", {}, "a.bin not found in "},
        {"data past the end", {{"a.bin", text, false, {}, {}, 1000}}, "", "a.bin", {}, "a.bin: truncated"},
        {"unknown method", {{"a.bin", text, false, 12}}, "", "a.bin", {}, "a.bin: unknown compression"},
        {"stream needs more room", {{"a.bin", big, true, {}, 50000}}, "", "a.bin", {}, "a.bin: bad deflate data"},
        {"not deflate at all", {{"a.bin", text, false, 8}}, "", "a.bin", {}, "a.bin: bad deflate data"},
        {"implausible deflate size", {{"a.bin", text, true, {}, 10000000}}, "", "a.bin", {}, "a.bin: bad deflate data"},
        {"stored sizes differ", {{"a.bin", text, false, {}, 10}}, "", "a.bin", {}, "a.bin: stored sizes differ"},
        {"huge sizes without the data", {{"a.bin", text, false, {}, 0x40000001u, 0x40000001u}}, "", "a.bin", {}, "a.bin: truncated"},
    };
    zktest::TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("case" + std::to_string(n++) + ".zip");
        zktest::write_file(path, zktest::make_zip(c.entries, c.comment));
        std::string error = "untouched";
        auto got = orvex2::read_zip_member(path, c.member, error);
        if (c.error_tail.empty()) {
            EXPECT_EQ(got, c.expected);
            EXPECT_EQ(error, "untouched");
        } else {
            EXPECT_TRUE(got.empty());
            std::string expected = c.error_tail;
            if (expected.back() == ' ')
                expected += path;
            EXPECT_EQ(error, expected);
        }
    }
}

TEST(ZipReader, RefusesAMemberOverTheCapBeforeAllocating)
{
    // A stored member whose sizes both claim 1 GiB + 1 in an archive that
    // really holds them would need 2 GiB on disk; the cap must refuse it from
    // the directory alone, so declare the sizes and pad the archive just enough
    // for the data check to pass.
    zktest::TempDir dir;
    std::string path = dir.file("cap.zip");
    std::vector<ZipEntry> entries = {{"a.bin", {}, true, 8, 0x40000001u, 4}};
    auto zip = zktest::make_zip(entries);
    zktest::write_file(path, zip);
    std::string error;
    EXPECT_TRUE(orvex2::read_zip_member(path, "a.bin", error).empty());
    EXPECT_EQ(error, "a.bin: too large");
}

TEST(ZipReader, RefusesFilesThatAreNotZips)
{
    zktest::TempDir dir;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty file", {}},
        {"shorter than the end record", std::vector<uint8_t>(21, 0x50)},
        {"text", bytes_of(std::string(5000, 'z'))},
        {"end record further than any comment allows",
         [] {
             auto zip = zktest::make_zip({{"a", bytes_of("a")}});
             zip.insert(zip.end(), 65537, 0);
             return zip;
         }()},
        {"first half of an archive",
         [] {
             auto zip = zktest::make_zip({{"a", zktest::pattern_bytes(4000)}});
             zip.resize(zip.size() / 2);
             return zip;
         }()},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("not" + std::to_string(n++) + ".zip");
        zktest::write_file(path, c.bytes);
        std::string error;
        EXPECT_TRUE(orvex2::read_zip_member(path, "a", error).empty());
        EXPECT_EQ(error, path + " is not a zip");
    }
}

std::string crc_text(const std::vector<uint8_t>& data)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
    return text;
}

TEST(ZipReader, RefusesAStoredMemberWhoseBytesDoNotMatchItsCrc)
{
    // A stored member copies out as it is: only its CRC tells that a byte
    // changed after the archive was made.
    zktest::TempDir dir;
    const auto text = bytes_of("sixteen bytes..!");
    auto damaged = text;
    damaged[3] ^= 0x20;
    auto zip = zktest::make_zip({{"m.bin", text}});
    zip[30 + 5 + 3] ^= 0x20;
    const std::string path = dir.file("damaged.zip");
    zktest::write_file(path, zip);
    std::string error;
    EXPECT_TRUE(orvex2::read_zip_member(path, "m.bin", error).empty());
    EXPECT_EQ(error, "m.bin is damaged: its CRC-32 is " + crc_text(damaged) + ", the zip says " + crc_text(text));
}

// A file of `size` bytes that takes no room on the disk.
void sparse_file(const std::string& path, off_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), size), 0);
    std::fclose(f);
}

TEST(ZipReader, LearnsWhatAFileIsFromItsEndWithoutReadingItWhole)
{
    // Three files far larger than the child may hold in memory: whatever they
    // are has to be learnt from their ends.
    zktest::TempDir dir;
    const std::string large = dir.file("large.zip");
    const std::string huge = dir.file("huge.zip");
    const std::string stray = dir.file("stray.zip");
    sparse_file(large, off_t{3} << 30);
    sparse_file(huge, (off_t{1} << 32) + 1);
    // An end record at the end whose directory start is no directory entry.
    sparse_file(stray, off_t{3} << 30);
    {
        auto end = zktest::make_zip({});
        std::FILE* f = std::fopen(stray.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, -static_cast<long>(end.size()), SEEK_END);
        end[10] = 1;  // one entry, at offset 0 where the file holds zeros
        std::fwrite(end.data(), 1, end.size(), f);
        std::fclose(f);
    }
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {large, large + " is not a zip"},
        {huge, huge + " is 4 GB or more: no zip this program reads is that large"},
        {stray, stray + " is not a zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string said = dir.file("said.txt");
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // Room for the program and a little more, far from a gigabyte.
            rlimit limit{512u << 20, 512u << 20};
            if (kAddressSpaceCanBeLimited)
                setrlimit(RLIMIT_AS, &limit);
            std::string error;
            orvex2::read_zip_member(c.path, "a", error);
            zktest::write_file(said, bytes_of(error));
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(zktest::read_text(said), c.error);
    }
}

TEST(ZipReader, ReportsAnArchiveThatCannotBeOpened)
{
    zktest::TempDir dir;
    std::string path = dir.file("absent.zip");
    std::string error;
    EXPECT_TRUE(orvex2::read_zip_member(path, "a", error).empty());
    EXPECT_EQ(error, "can't open " + path);
    // The failed read emptied the cache; an empty path now compares equal to it.
    EXPECT_TRUE(orvex2::read_zip_member("", "a", error).empty());
    EXPECT_EQ(error, " is not a zip");
}

TEST(ZipReader, ServesTheLastArchiveFromMemory)
{
    zktest::TempDir dir;
    std::string first = dir.file("first.zip");
    std::string second = dir.file("second.zip");
    zktest::write_file(first, zktest::make_zip({{"m", bytes_of("old")}}));
    zktest::write_file(second, zktest::make_zip({{"m", bytes_of("second")}}));
    std::string error;
    EXPECT_EQ(orvex2::read_zip_member(first, "m", error), bytes_of("old"));

    // Changed on disk after the read: the same path is still served from memory.
    zktest::write_file(first, zktest::make_zip({{"m", bytes_of("new")}}));
    EXPECT_EQ(orvex2::read_zip_member(first, "m", error), bytes_of("old"));

    // Another archive replaces the cache; coming back reads the disk again.
    EXPECT_EQ(orvex2::read_zip_member(second, "m", error), bytes_of("second"));
    EXPECT_EQ(orvex2::read_zip_member(first, "m", error), bytes_of("new"));
}

TEST(ZipReader, BoundsLocalHeaderAndNameReadsByTheArchive)
{
    zktest::TempDir dir;
    auto zip = zktest::make_zip({{"a.bin", bytes_of("payload")}});
    // The central directory follows the only member; point the entry's local
    // header offset (entry + 42) past the end of the file.
    size_t entry = 30 + 5 + 7;
    ASSERT_EQ(zip[entry], 0x50);
    zip[entry + 42] = 0xF0;
    zip[entry + 43] = 0xFF;
    std::string path = dir.file("offset.zip");
    zktest::write_file(path, zip);
    std::string error;
    EXPECT_TRUE(orvex2::read_zip_member(path, "a.bin", error).empty());
    EXPECT_EQ(error, "a.bin: truncated");

    // A name length that runs past the end stops the directory walk.
    zip = zktest::make_zip({{"a.bin", bytes_of("payload")}});
    zip[entry + 28] = 0xFF;
    zip[entry + 29] = 0xFF;
    path = dir.file("name.zip");
    zktest::write_file(path, zip);
    EXPECT_TRUE(orvex2::read_zip_member(path, "a.bin", error).empty());
    EXPECT_EQ(error, "a.bin not found in " + path);
}

} // namespace
