// The supported versions, set names, and what check and locate report.
#include "board/media/romset.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Checks the table of supported sets, how a path splits into folder and set name, and the status
// codes of romset::check and romset::locate: 0 for a complete set, 1 for no such file, 2 for an
// unknown set name, 3 for no orvex2.zip beside it, 4 for a missing disc image. The file tests
// share a fixture whose temp folder they fill step by step, checking again after each change, so
// the order of the steps matters. The files hold just "x", so a status here depends on which files
// exist and not on their contents.
TEST(Romset, VersionsTableAndLookup)
{
    const auto& v = romset::versions();
    ASSERT_EQ(v.size(), 5u);
    std::vector<std::string> sets;
    for (const auto& e : v)
        sets.push_back(e.set);
    EXPECT_EQ(sets, (std::vector<std::string>{"zk4zamct", "zk4zam", "zk4halvn", "zk4cart", "zk4"}));
    EXPECT_EQ(std::string(v[1].title), "Vorrath 4 Zamirel (disc)");
    EXPECT_TRUE(v[1].disc);
    EXPECT_FALSE(v[3].disc);
    EXPECT_EQ(romset::find_version("zk4"), &v[4]);
    EXPECT_EQ(romset::find_version("ZK4"), nullptr);
    EXPECT_EQ(romset::find_version("zk4halvnd"), nullptr);
    EXPECT_NE(orvex2::find_disc_set("zk4halvnd"), nullptr);
    EXPECT_EQ(orvex2::find_disc_set(""), nullptr);
}

TEST(Romset, NamesAndFoldersFromPaths)
{
    // The name loses its suffix only when that is ".zip" or ".ZIP" and something stands before it:
    // "x.zip" gives "x", but ".zip" and "zk4.Zip" stay whole. Either slash ends the folder,
    // whichever comes last, and a bare name gets "./".
    struct Case {
        const char* path;
        const char* folder;
        const char* set;
    } cases[] = {
        {"zk4zam.zip", "./", "zk4zam"},
        {"/roms/zk4zam.ZIP", "/roms/", "zk4zam"},
        {"C:\\roms\\zk4.zip", "C:\\roms\\", "zk4"},
        {"a\\b/zk4cart.zip", "a\\b/", "zk4cart"},
        {"/roms/.zip", "/roms/", ".zip"},
        {"/roms/x.zip", "/roms/", "x"},
        {"/roms/zk4.Zip", "/roms/", "zk4.Zip"},
        {"/roms/", "/roms/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(romset::folder_of(c.path), c.folder);
        EXPECT_EQ(romset::set_name_from_path(c.path), c.set);
        EXPECT_EQ(orvex2::rom_set_name(c.path), c.set);
    }
}

class RomsetFiles : public ::testing::Test {
protected:
    zktest::TempDir dir;
    // Makes the parent folders first, so a name such as "zk4zam/disc.chd" works in an empty temp
    // folder.
    std::string put(const std::string& name)
    {
        std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
        zktest::write_text(dir.file(name), "x");
        return dir.file(name);
    }
    romset::Check check(const std::string& path)
    {
        const romset::Version* v = nullptr;
        return romset::check(path, v);
    }
};

TEST_F(RomsetFiles, CheckReportsEachStatus)
{
    std::string cart = dir.file("zk4cart.zip");
    auto c = check(cart);
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.missing, "zk4cart.zip");
    EXPECT_EQ(c.path, "");

    put("zk4cart.zip");
    c = check(cart);
    EXPECT_EQ(c.status, 3);
    EXPECT_EQ(c.missing, "orvex2.zip");

    put("orvex2.zip");
    c = check(cart);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.path, cart);
    EXPECT_EQ(c.missing, "");

    // orvex2.zip is already in place, so the 2 comes from the name alone: set names are matched by
    // exact letter case.
    std::string upper = put("ZK4ZAM.zip");
    c = check(upper);
    EXPECT_EQ(c.status, 2);
    EXPECT_EQ(c.missing, "ZK4ZAM.zip");

    std::string known_disc_row_only = put("zk4halvnd.zip");
    EXPECT_EQ(check(known_disc_row_only).status, 2);
}

TEST_F(RomsetFiles, DiscImageBesideOrInTheSetsFolder)
{
    put("orvex2.zip");
    std::string zip = put("zk4zam.zip");
    std::string image = std::string(orvex2::find_disc_set("zk4zam")->image) + ".chd";
    const romset::Version* v = nullptr;
    auto c = romset::check(zip, v);
    EXPECT_EQ(c.status, 4);
    EXPECT_EQ(c.missing, image);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->set, "zk4zam");

    put("zk4zam/" + image);
    EXPECT_EQ(check(zip).status, 0);
    // The copy in the set's folder has to go first, or the next check would pass without looking
    // beside the zip.
    std::filesystem::remove(dir.file("zk4zam/" + image));
    put(image);
    EXPECT_EQ(check(zip).status, 0);

    // Upper-case ".ZIP" goes by the same set name in the check and the loader.
    std::string upper = put("zk4zam.ZIP");
    EXPECT_EQ(check(upper).status, 0);
}

TEST_F(RomsetFiles, AFolderIsNotASetFile)
{
    put("orvex2.zip");
    // With orvex2.zip present, the only thing wrong is that the path names a folder, which counts
    // as no file.
    std::filesystem::create_directory(dir.file("zk4cart.zip"));
    EXPECT_EQ(check(dir.file("zk4cart.zip")).status, 1);
}

TEST_F(RomsetFiles, LocateTriesTheGivenPathThenEachFolder)
{
    const romset::Version& zam = *romset::find_version("zk4zam");
    auto none = romset::locate(zam, {}, "");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.missing, "zk4zam.zip");

    // A given path without its disc image fails with 4; that failure is kept
    // unless a folder holds a complete set.
    put("given/orvex2.zip");
    std::string given = put("given/zk4zam.zip");
    // Neither a folder that does not exist nor an empty folder name may replace the 4 with a plain
    // 1.
    auto c = romset::locate(zam, {dir.file("empty"), ""}, given);
    EXPECT_EQ(c.status, 4);

    std::string image = std::string(orvex2::find_disc_set("zk4zam")->image) + ".chd";
    put("good/orvex2.zip");
    put("good/zk4zam.zip");
    put("good/" + image);
    // With or without its trailing slash, the folder must give the same path with a single slash.
    for (std::string folder : {dir.file("good"), dir.file("good") + "/"}) {
        SCOPED_TRACE(folder);
        c = romset::locate(zam, {dir.file("empty"), folder}, given);
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.path, dir.file("good") + "/zk4zam.zip");
    }

    // Without a given path the first folder whose zip opened is what is reported.
    put("nobios/zk4zam.zip");
    // "nobios" would give 3 and "given" 4; the order of the folders decides, not the number.
    c = romset::locate(zam, {dir.file("nobios"), dir.file("given")}, "");
    EXPECT_EQ(c.status, 3);
    EXPECT_EQ(c.missing, "orvex2.zip");
}

} // namespace
