// The folders searched for ROM sets, and the problem sentences.
#include "settings/rom_folders.h"

#include "settings/settings.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// Turns a map into the lookup function that rom_folders takes, so a case can fix the variables
// itself. The map is captured by value and so lives as long as the function does. A variable set
// to an empty string is still found and differs from nullopt; the case with the empty HOME depends
// on that.
Environment environment(std::map<std::string, std::string> vars)
{
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

using Folders = std::vector<std::string>;

TEST(RomFolders, SearchOrder)
{
    Settings bare;

    Settings full;
    full.roms = "/mine";
    full.secondary_roms = "/user/roms";
    // Set-name order, duplicates kept; a bare name is in the current folder,
    // and a backslash is part of a name here.
    full.zips = {{"zk4zamct", "/games/zk4zamct.zip"}, {"zk4cart", "/games/zk4cart.zip"},
                 {"zk4", "zk4.zip"}, {"zk4zam", ""}, {"zk4halvn", "odd\\name.zip"}};

    // The settings are held by reference, so bare and full have to outlive the table.
    struct Case {
        const char* what;
        const Settings& settings;
        std::string base;
        std::map<std::string, std::string> vars;
        Folders want;
    };
    // In the last case zk4zam has an empty path and adds no folder, so the five sets give four
    // entries: zk4 "./", zk4cart "/games/", zk4halvn "./" and zk4zamct "/games/". An empty base
    // adds no roms folder, and a HOME that isn't empty wins over USERPROFILE.
    const Case cases[] = {
        {"nothing but USERPROFILE", bare, "", {{"USERPROFILE", "/u"}},
         {"/data/roms", "/u/Downloads", "/u/Downloads/zk4-roms"}},
        {"an empty HOME counts as unset", bare, "", {{"HOME", ""}, {"USERPROFILE", "/u"}},
         {"/data/roms", "/u/Downloads", "/u/Downloads/zk4-roms"}},
        {"no home at all", bare, "", {}, {"/data/roms", "./Downloads", "./Downloads/zk4-roms"}},
        {"everything", full, "/opt/zk4/", {{"HOME", "/h"}, {"USERPROFILE", "/u"}},
         {"/mine", "./", "/games/", "./", "/games/", "/opt/zk4/roms", "/data/roms", "/user/roms", "/h/Downloads",
          "/h/Downloads/zk4-roms"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Settings::rom_folders(c.settings, "/data", c.base, environment(c.vars)), c.want);
    }
}

TEST(RomFolders, ProblemTexts)
{
    struct Case {
        int status;
        std::string want;
    };
    const Case cases[] = {
        {0, ""},
        {1, "zk4.zip wasn't found."},
        {2, "zk4.zip isn't one of this game's sets: zk4zamct, zk4zam, zk4halvn, zk4cart or zk4 (the usual set "
            "names)."},
        {3, "orvex2.zip (the ORVEX 2 BIOS) isn't beside it."},
        {4, "Its disc, zk4.zip, isn't beside it (or in a folder named after the set)."},
        {5, ""},
    };
    // The missing name is filled in for statuses without a sentence too, so 0 and 5 must give an
    // empty text in spite of it.
    for (const Case& c : cases) {
        romset::Check check;
        check.status = c.status;
        check.missing = "zk4.zip";
        EXPECT_EQ(romset::problem_text(check), c.want) << c.status;
    }
}

} // namespace
