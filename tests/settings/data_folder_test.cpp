// The data folder's rules for each kind of system, run on made-up systems
// over temporary folders.
#include "settings/data_folder.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

namespace fs = std::filesystem;
using data_folder::Choice;
using data_folder::Os;
using data_folder::Reason;
using data_folder::System;

// root/above/app/ holds the program; root/user is the user data folder.
struct Tree {
    // The members build on each other in this order. above and app end in a slash while root and
    // user don't, which matters wherever a name is added to them.
    zktest::TempDir dir;
    std::string root = dir.path().string();
    std::string above = root + "/above/";
    std::string app = above + "app/";
    std::string user = root + "/user";
    // Stands in for the environment, so a case can set ZK4_DATA without touching the variables of
    // the test process.
    std::map<std::string, std::string> vars;

    Tree()
    {
        fs::create_directories(app);
        fs::create_directories(user);
    }

    void file(const std::string& path, const std::string& text = "x") { zktest::write_text(path, text); }

    // Builds a System on which nothing stands in the way of the program's folder; a case then
    // changes only what it is about. Two of the functions keep a pointer to this Tree, so the Tree
    // has to outlive the System.
    System system(Os os)
    {
        System s;
        s.os = os;
        s.app_folder = app;
        s.program_folder = app;
        s.read_variable = [this](const std::string& name) {
            auto it = vars.find(name);
            // A variable that isn't set reads as an empty text, the same as one set to nothing.
            return it == vars.end() ? std::string() : it->second;
        };
        s.pref_folder = [this](const std::string& name) {
            // This runs at each request for the user data folder and fails the test if another
            // name is asked for.
            EXPECT_EQ(name, "Vorrath 4 Ostrel");
            // The slash at the end is on purpose: the expected texts use {U}, which has none, so
            // the code under test has to trim it.
            return user + "/";
        };
        // Says yes for whatever folder is asked about. Many cases name folders that don't exist on
        // the test machine, such as C:\Program Files (x86)\Vorrath, and a real try would refuse
        // them.
        s.write_test = [](const std::string&, std::string&) { return true; };
        // Used for the made-up Windows too, since the temporary folders have '/' paths. Cases with
        // backslash paths set their own separator.
        s.separator = '/';
        return s;
    }

    // {A}, {U} and {R} in an expected text stand for the folders.
    std::string fill(std::string text) const
    {
        // app loses its last slash here, because folders are reported without one.
        const std::pair<const char*, std::string> names[] = {
            {"{A}", app.substr(0, app.size() - 1)}, {"{U}", user}, {"{R}", root}};
        for (const auto& [mark, value] : names) {
            // Searches again from the start until no mark is left, so a value mustn't contain its
            // own mark or the loop wouldn't end. Each mark is 3 characters long, which is the 3
            // given to replace().
            for (size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, 3, value);
        }
        return text;
    }
};

// Still holds the {A} mark; the loop in the Rules test fills it in like any other expected line.
const char* kProgramLine = "data folder: {A}, the program's folder (the default: a userdata.txt beside it keeps "
                           "everything in the user data folder instead)";

// One row of the Rules table. setup changes the folders, the System or both before the choice is
// made. folder and report may hold the marks that Tree::fill() replaces, since the temporary path
// isn't known when the table is written.
struct Case {
    const char* what;
    Os os;
    std::function<void(Tree&, System&)> setup;
    Reason reason;
    std::string folder;
    std::vector<std::string> report;
    // False unless a row says otherwise, so rows whose choice needs no word on screen leave it
    // out.
    bool show_note = false;
};

TEST(DataFolder, Rules)
{
    const std::vector<Case> cases = {
        {"the variable wins over a marker", Os::windows,
         [](Tree& t, System&) {
             // Two slashes at the end, and the expected folder has none: all of them have to be
             // trimmed, not just one.
             t.vars["ZK4_DATA"] = t.root + "/elsewhere//";
             t.file(t.app + "portable.txt");
         },
         Reason::env, "{R}/elsewhere", {"data folder: {R}/elsewhere (ZK4_DATA, portable.txt beside the program not used)"}},
        {"the variable alone", Os::other, [](Tree& t, System&) { t.vars["ZK4_DATA"] = "/data"; }, Reason::env,
         "/data", {"data folder: /data (ZK4_DATA)"}},
        {"portable comes before userdata", Os::other,
         [](Tree& t, System&) {
             // Both kinds of marker lie in the same folder, and portable wins. It also counts
             // without the .txt ending.
             t.file(t.app + "userdata.txt");
             t.file(t.app + "portable");
         },
         Reason::portable_marker, "{A}", {"portable (portable beside the program): everything in {A}"}},
        {"a marker beside the program comes before one above", Os::windows,
         [](Tree& t, System&) {
             // Here the userdata marker wins although portable usually goes first: the folder
             // beside the program is searched for both kinds before the one above is looked at.
             t.file(t.app + "userdata");
             t.file(t.above + "portable.txt");
         },
         Reason::userdata_marker, "{U}", {"data folder: {U}, the user data folder (userdata beside the program)"}},
        {"a doubled ending counts, a folder does not", Os::other,
         [](Tree& t, System&) {
             // A folder with a marker's name must not be taken for the marker. The search goes on
             // and finds the file with the doubled ending, which the report then names exactly.
             fs::create_directory(t.app + "portable.txt");
             t.file(t.app + "portable.txt.txt");
         },
         Reason::portable_marker, "{A}", {"portable (portable.txt.txt beside the program): everything in {A}"}},
        {"a marker above keeps the program's own folder", Os::mac,
         [](Tree& t, System&) { t.file(t.above + "portable"); }, Reason::portable_marker, "{A}",
         {"portable (portable in the folder above): everything in {A}"}},
        {"under Program Files, in another case and slash", Os::windows,
         [](Tree&, System& s) {
             s.system_folders = {"D:\\Tools", "C:\\Program Files"};
             // Compared in normalised form: c:/program files/vorrath 4 lies under c:/program
             // files. The report still quotes both paths as they were given. D:\Tools comes first
             // in the list to show that later entries are tried too.
             s.app_folder = "c:/program files/Vorrath 4/";
             s.separator = '\\';
         },
         Reason::system_folder, "{U}",
         {"data folder: {U}, the user data folder: the program's folder (c:/program files/Vorrath 4) can't be "
          "used: it's in a system folder (C:\\Program Files)"},
         true},
        {"a longer name beside Program Files is not under it", Os::windows,
         [](Tree&, System& s) {
             s.system_folders = {"C:\\Program Files"};
             // Normalised, this starts with c:/program files, but the next character is a space
             // and not a slash. A bare comparison of beginnings would wrongly refuse the folder.
             s.app_folder = "C:\\Program Files (x86)\\Vorrath\\";
             s.separator = '\\';
         },
         Reason::program_default, "C:\\Program Files (x86)\\Vorrath",
         {"data folder: C:\\Program Files (x86)\\Vorrath, the program's folder (the default: a userdata.txt beside "
          "it keeps everything in the user data folder instead)"}},
        {"the store's own folder", Os::windows,
         [](Tree&, System& s) {
             // No system folder is listed in this case; the WindowsApps part of the path is
             // enough, on whatever drive it lies.
             s.app_folder = "D:\\WindowsApps\\";
             s.separator = '\\';
         },
         Reason::system_folder, "{U}",
         {"data folder: {U}, the user data folder: the program's folder (D:\\WindowsApps) can't be used: it's in a "
          "system folder (WindowsApps)"},
         true},
        {"directly in Applications", Os::mac,
         [](Tree&, System& s) {
             // Entries of app_folders refuse only the very folder they name, while entries of
             // system_folders also refuse what lies below them. The next case shows the
             // difference.
             s.app_folders = {"/", "/Applications", "/Users"};
             s.app_folder = "/Applications/";
         },
         Reason::system_folder, "{U}",
         {"data folder: {U}, the user data folder: the folder the app is in (/Applications) can't be used: it's "
          "in a system folder (/Applications)"},
         true},
        {"in a folder of Applications", Os::mac,
         [](Tree&, System& s) {
             s.app_folders = {"/", "/Applications", "/Users"};
             s.system_folders = {"/Library"};
             // A subfolder of /Applications is accepted although /Applications and / are both in
             // app_folders.
             s.app_folder = "/Applications/Games/";
         },
         Reason::program_default, "/Applications/Games",
         {"data folder: /Applications/Games, the folder the app is in (the default: a userdata.txt beside it keeps "
          "everything in the user data folder instead)"}},
        {"under Library", Os::mac,
         [](Tree&, System& s) {
             s.system_folders = {"/System", "/Library"};
             s.app_folder = "/Library/Games/Vorrath/";
         },
         Reason::system_folder, "{U}",
         {"data folder: {U}, the user data folder: the folder the app is in (/Library/Games/Vorrath) can't be "
          "used: it's in a system folder (/Library)"},
         true},
        {"a hidden copy is said before its system folder", Os::mac,
         [](Tree&, System& s) {
             s.system_folders = {"/private"};
             // The path lies under /private as well, so the system folder rule would refuse it
             // too. The hidden copy has to be tested first, because its message tells the user
             // what to do about it.
             s.app_folder = "/private/var/folders/x/AppTranslocation/1A2B/d/";
         },
         Reason::hidden_copy, "{U}",
         {"data folder: {U}, the user data folder: the folder the app is in "
          "(/private/var/folders/x/AppTranslocation/1A2B/d) can't be used: macOS runs this app from a hidden copy "
          "(App Translocation) until it's moved with the Finder"},
         true},
        {"exactly the longest path", Os::windows,
         [](Tree&, System& s) {
             s.max_path = 200;
             // The slash and 199 letters make 200 bytes, just within the limit. The slash at the
             // end is trimmed before counting; otherwise this would be 201 and refused.
             s.app_folder = "/" + std::string(199, 'p') + "/";
         },
         Reason::program_default, "/" + std::string(199, 'p'),
         {"data folder: /" + std::string(199, 'p') +
          ", the program's folder (the default: a userdata.txt beside it keeps everything in the user data folder "
          "instead)"}},
        {"one byte too long", Os::windows,
         [](Tree&, System& s) {
             s.max_path = 200;
             // One letter more than in the case before: 1 + 200 = 201 bytes, the figure the report
             // gives.
             s.app_folder = "/" + std::string(200, 'p') + "/";
         },
         Reason::not_writable, "{U}",
         {"data folder: {U}, the user data folder: the program's folder (/" + std::string(200, 'p') +
          ") can't be used: its path is too long for Windows (201 bytes, over 200)"},
         true},
        {"a name past ASCII without a UTF-8 code page", Os::windows,
         [](Tree&, System& s) {
             s.utf8 = false;
             // The literal is split before the last e because a hex escape takes every hex digit
             // that follows, and e is one of them.
             s.app_folder = "/Spiele/Gr\xc3\xb6\xc3\x9f" "e/";
         },
         Reason::not_writable, "{U}",
         {"data folder: {U}, the user data folder: the program's folder (/Spiele/Gr\xc3\xb6\xc3\x9f" "e) can't be "
          "used: its name has characters this Windows can't open (no UTF-8 code page)"},
         true},
        {"the same name with one", Os::windows,
         [](Tree&, System& s) { s.app_folder = "/Spiele/Gr\xc3\xb6\xc3\x9f" "e/"; }, Reason::program_default,
         "/Spiele/Gr\xc3\xb6\xc3\x9f" "e",
         {"data folder: /Spiele/Gr\xc3\xb6\xc3\x9f" "e, the program's folder (the default: a userdata.txt beside it "
          "keeps everything in the user data folder instead)"}},
        {"a folder that can't be written to", Os::windows,
         [](Tree&, System& s) {
             s.write_test = [](const std::string&, std::string& why) {
                 // Whatever the write test puts in why ends up word for word at the end of the
                 // report's line.
                 why = "a test file couldn't be made there (Permission denied)";
                 return false;
             };
         },
         Reason::not_writable, "{U}",
         {"data folder: {U}, the user data folder: the program's folder ({A}) can't be used: a test file couldn't "
          "be made there (Permission denied)"},
         true},
        {"a refusal with no user data folder at all", Os::windows,
         [](Tree&, System& s) {
             // An empty answer means no user data folder could be had. The program's folder is
             // then used in spite of the refusal, and the reason stays that of the refusal.
             s.pref_folder = [](const std::string&) { return std::string(); };
             s.write_test = [](const std::string&, std::string& why) {
                 why = "locked";
                 return false;
             };
         },
         Reason::not_writable, "{A}",
         {"data folder: {A}, the user data folder: the program's folder ({A}) can't be used: locked",
          "  no user data folder could be made: the program's folder holds the data instead"},
         true},
        // Never the working directory: the program's folder, said on screen.
        {"no user data folder where one is the default", Os::other,
         [](Tree&, System& s) { s.pref_folder = [](const std::string&) { return std::string(); }; },
         Reason::user_default, "{A}",
         {"data folder: {A}, the user data folder",
          "  no user data folder could be made: the program's folder holds the data instead"},
         true},
        {"no user data folder and no program folder", Os::other,
         [](Tree&, System& s) {
             s.pref_folder = [](const std::string&) { return std::string(); };
             // With every candidate gone, the chosen folder is empty. The note is still shown, so
             // the player learns that nothing will be kept.
             s.app_folder.clear();
             s.program_folder.clear();
         },
         Reason::user_default, "",
         {"data folder: , the user data folder",
          "  no user data folder could be made, and the program's folder isn't known: nowhere to keep settings "
          "and saves"},
         true},
        {"the default with no user data folder: nothing to bring", Os::windows,
         [](Tree&, System& s) { s.pref_folder = nullptr; }, Reason::program_default, "{A}", {kProgramLine}},
        {"a stand-in user data folder is made", Os::other,
         [](Tree& t, System&) { t.vars["ZK4_SYSTEM_DATA"] = t.root + "/standin/"; }, Reason::user_default,
         "{R}/standin", {"data folder: {R}/standin, the user data folder"}},
        {"the user data folder's roms are looked in too", Os::windows,
         [](Tree& t, System&) { fs::create_directory(t.user + "/roms"); }, Reason::program_default, "{A}",
         {kProgramLine,
          "  the user data folder's roms looked in too (read there) when this folder's has no set: {U}/roms"}},
        {"no room to bring the user's files", Os::windows,
         [](Tree& t, System& s) {
             t.file(t.user + "/settings.ini", "volume = 5\n");
             // 1048576 bytes print as 1.0 MB, far below the 64 MB reserve. The question of room
             // comes up because the line above gives the user data folder a settings.ini to bring.
             s.free_bytes = [](const std::string&) { return std::int64_t(1048576); };
         },
         Reason::no_room, "{U}",
         {"data folder: {U}, the user data folder: the program's folder ({A}) can't be used: there isn't room "
          "beside the program to bring the user data folder's files",
          "  0.0 MB to bring from {U} and 64.0 MB to spare, 1.0 MB free beside the program"},
         true},
        {"the user's files brought", Os::windows,
         [](Tree& t, System&) { t.file(t.user + "/settings.ini", "volume = 5\n"); }, Reason::program_default, "{A}",
         {kProgramLine, "  brought from the user data folder {U} (0.0 MB, its own left as they were): settings.ini"},
         true},
        {"a roms folder beside the program elsewhere", Os::other,
         [](Tree& t, System&) { fs::create_directory(t.app + "roms"); }, Reason::roms_beside, "{A}",
         {"data folder: {A}, the program's (a roms folder beside it)"}},
        {"elsewhere the user data folder by default", Os::other, [](Tree&, System&) {}, Reason::user_default, "{U}",
         {"data folder: {U}, the user data folder"}},
        {"no program folder known", Os::windows,
         [](Tree&, System& s) {
             // Without a known folder for the program, even Windows falls back to the user data
             // folder. This isn't a refusal, so no note is shown.
             s.app_folder.clear();
             s.program_folder.clear();
         },
         Reason::user_default, "{U}", {"data folder: {U}, the user data folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets fresh folders, because choose() may bring files or remove an empty user
        // data folder, and the next case would see that.
        Tree t;
        System s = t.system(c.os);
        // Runs after system() so that it can replace what was set there, and before choose(),
        // which reads it all.
        c.setup(t, s);
        Choice choice = data_folder::choose(data_folder::App::program(), s);
        EXPECT_EQ(choice.reason, c.reason);
        EXPECT_EQ(choice.folder, t.fill(c.folder));
        std::vector<std::string> report;
        // The marks are replaced only now, when this case's temporary paths are known.
        for (const std::string& line : c.report)
            report.push_back(t.fill(line));
        EXPECT_EQ(choice.report, report);
        EXPECT_EQ(choice.show_note, c.show_note);
    }
}

TEST(DataFolder, AnEmptyUserDataFolderIsTakenAwayAfterNothingWasBrought)
{
    Tree t;
    // Tree has made the user data folder and left it empty, so there is nothing to bring, and
    // choose() is expected to remove the folder again.
    Choice choice = data_folder::choose(data_folder::App::program(), t.system(Os::windows));
    EXPECT_EQ(choice.reason, Reason::program_default);
    EXPECT_FALSE(fs::exists(t.user));
}

TEST(DataFolder, TheNoteOfARefusalIsSaidOnce)
{
    Tree t;
    System s = t.system(Os::windows);
    s.write_test = [](const std::string&, std::string& why) {
        why = "locked";
        return false;
    };
    // The file that remembers which refusal was last shown lies in the user data folder, the very
    // folder a refusal leads to.
    const std::string said = t.user + "/data_folder.txt";
    // Starts with another refusal on record. What is remembered is the reason, not merely that
    // some note was shown, so a new reason has to be said again.
    t.file(said, "# Where\nsaid = system_folder\n");

    Choice first = data_folder::choose(data_folder::App::program(), s);
    EXPECT_EQ(first.reason, Reason::not_writable);
    EXPECT_TRUE(first.show_note);  // another refusal was said before
    data_folder::note_said(first);
    // The whole file is written anew: the old heading and the old reason are both gone.
    EXPECT_EQ(zktest::read_text(said),
              "# Where the game keeps its data: the note on screen about it, said once (remove this file to see it "
              "again)\nsaid = not_writable\n");
    // The same refusal with the same reason on record: choose() still refuses the folder but no
    // longer asks for the note.
    EXPECT_FALSE(data_folder::choose(data_folder::App::program(), s).show_note);

    // Only a refusal writes the file.
    fs::remove(said);
    Choice plain;
    // A default isn't a refusal, so note_said() has to leave the disk alone even though the folder
    // exists and could take the file.
    plain.reason = Reason::user_default;
    plain.folder = t.user;
    data_folder::note_said(plain);
    EXPECT_FALSE(fs::exists(said));
}

TEST(DataFolder, PathTexts)
{
    struct Trim {
        const char* in;
        char separator;
        const char* trimmed;
        const char* normalised;
    };
    // Trimming removes separators at the end but keeps a root, since C: without its slash would
    // mean something else on Windows. Normalising also puts letters in lower case and, where the
    // separator is a backslash, turns backslashes into slashes. With that separator a slash counts
    // as one too.
    const Trim trims[] = {
        {"/a/b//", '/', "/a/b", "/a/b"},
        {"/", '/', "/", "/"},
        {"//", '/', "/", "/"},
        {"/Games\\", '/', "/Games\\", "/games\\"},  // a backslash is a name's here
        {"C:\\Games\\", '\\', "C:\\Games", "c:/games"},
        {"C:\\", '\\', "C:\\", "c:/"},
        {"C:/", '\\', "C:/", "c:/"},
        {"\\", '\\', "\\", "/"},
        {"", '/', "", ""},
    };
    for (const Trim& c : trims) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(data_folder::trimmed(c.in, c.separator), c.trimmed);
        EXPECT_EQ(data_folder::normalised(c.in, c.separator), c.normalised);
    }

    struct Join {
        const char* folder;
        const char* name;
        char separator;
        const char* joined;
    };
    // Exactly one separator goes between the parts, and none when the folder is empty, which would
    // otherwise turn the name into a path from the root. Slashes in the name become the system's
    // separator, while the folder's own are left as they are: C:/data/ and a give C:/data/a.
    const Join joins[] = {
        {"/data", "zk4/sram.bin", '/', "/data/zk4/sram.bin"},
        {"/data/", "settings.ini", '/', "/data/settings.ini"},
        {"/data\\", "settings.ini", '/', "/data\\/settings.ini"},
        {"C:\\data", "zk4/sram.bin", '\\', "C:\\data\\zk4\\sram.bin"},
        {"C:\\data\\", "a", '\\', "C:\\data\\a"},
        {"C:/data/", "a", '\\', "C:/data/a"},
        {"", "zk4/eeprom.bin", '\\', "zk4\\eeprom.bin"},
    };
    for (const Join& c : joins)
        EXPECT_EQ(data_folder::join(c.folder, c.name, c.separator), c.joined) << c.folder << " + " << c.name;
}

TEST(DataFolder, TheProgramsFilesAndReasons)
{
    data_folder::App app = data_folder::App::program();
    std::vector<std::string> want = {"settings.ini", "looks.ini", "unlocks.ini", "gamecontrollerdb.txt"};
    // Five sets with two files each follow the four plain files, 14 names in all. Comparing
    // vectors checks the order too, so a new file has to be added at the same place here.
    for (const char* set : {"zk4zamct", "zk4zam", "zk4halvn", "zk4cart", "zk4"}) {
        want.push_back(std::string(set) + "/eeprom.bin");
        want.push_back(std::string(set) + "/sram.bin");
    }
    EXPECT_EQ(app.files, want);
    EXPECT_FALSE(data_folder::is_refusal(Reason::user_default));
    EXPECT_TRUE(data_folder::is_refusal(Reason::hidden_copy));
    EXPECT_EQ(data_folder::note_key(Reason::no_room), texts::Key::DATA_USER_NO_ROOM);
    // note_key() gives a key only for reasons that have a note to show, so its result is
    // dereferenced here and tested as empty for env below.
    EXPECT_EQ(texts::str(*data_folder::note_key(Reason::not_writable)),
              "Settings and saves are kept in your user data folder: the game's folder can't be written to.");
    EXPECT_FALSE(data_folder::note_key(Reason::env));
}

// Sets environment variables for one test and puts them back afterwards.
class ScopedVariables {
public:
    // Notes the old value before changing it. A null value removes the variable, while an empty
    // text sets it to nothing; the tests below use both, as the two can be treated differently.
    void set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        // The text is copied because the pointer from getenv may no longer be valid once the
        // environment changes. nullopt records that the variable wasn't set at all.
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariables()
    {
        // Goes backwards because one name may be set several times. ZK_DATA_OS goes through mac,
        // windows and amiga below; undone from the front, it would end up as windows instead of
        // its value before the test.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST(DataFolder, TheRealSystemsLists)
{
    ScopedVariables vars;
    // This variable makes real_system() answer for the named system, so the lists of all three
    // kinds can be tested on one machine.
    vars.set("ZK_DATA_OS", "mac");
    vars.set("TMPDIR", "/var/tmp/x");
    vars.set("HOME", "/Users/kai");
    System mac = data_folder::real_system();
    EXPECT_EQ(mac.os, Os::mac);
    // The folder from TMPDIR comes last, after the fixed ones.
    EXPECT_EQ(mac.system_folders, (std::vector<std::string>{"/System", "/Library", "/usr", "/bin", "/sbin",
                                                            "/private", "/var", "/tmp", "/etc", "/cores",
                                                            "/var/tmp/x"}));
    // The last entry is made from HOME, which is why that was set above.
    EXPECT_EQ(mac.app_folders, (std::vector<std::string>{"/", "/Applications", "/Users", "/Users/kai/Applications"}));
    EXPECT_FALSE(mac.program_folder.empty());  // the test's own folder
    EXPECT_EQ(mac.program_folder.back(), '/');

    vars.set("ZK_DATA_OS", "windows");
    vars.set("ProgramFiles", "C:\\Program Files");
    // One variable is empty and the next is removed. Neither may leave an entry in the list: an
    // empty one would be no folder at all.
    vars.set("ProgramFiles(x86)", "");
    vars.set("ProgramW6432", nullptr);
    vars.set("SystemRoot", "C:\\Windows");
    System windows = data_folder::real_system();
    EXPECT_EQ(windows.os, Os::windows);
    EXPECT_EQ(windows.system_folders, (std::vector<std::string>{"C:\\Program Files", "C:\\Windows"}));
    EXPECT_EQ(windows.max_path, 200u);

    // A name that isn't known counts as Os::other, with no system folders and a max_path of 0.
    vars.set("ZK_DATA_OS", "amiga");
    System other = data_folder::real_system();
    EXPECT_EQ(other.os, Os::other);
    EXPECT_TRUE(other.system_folders.empty());
    EXPECT_EQ(other.max_path, 0u);
    EXPECT_EQ(other.separator, '/');
}

TEST(DataFolder, FindRenamesTheOlderUserDataFolder)
{
    zktest::TempDir dir;
    // Declared after dir and so destroyed before it: the environment is put back while the
    // temporary folder still exists.
    ScopedVariables vars;
    vars.set("ZK_DATA_OS", "other");
    // Leads the user data folder into the temporary folder, so that find() doesn't touch the real
    // one of whoever runs the test.
    vars.set("XDG_DATA_HOME", dir.path().c_str());
    vars.set("ZK4_SYSTEM_DATA", nullptr);
    // Both overrides are removed in case the machine running the test has them set; either could
    // change the folder that find() picks.
    vars.set("ZK4_DATA", nullptr);
    fs::create_directory(dir.path() / "ZK4 Ostrel");
    zktest::write_text(dir.file("ZK4 Ostrel/settings.ini"), "volume = 5\n");

    Choice choice = data_folder::find();
    EXPECT_EQ(choice.reason, Reason::user_default);
    EXPECT_EQ(choice.folder, dir.file("Vorrath 4 Ostrel"));
    EXPECT_EQ(zktest::read_text(dir.file("Vorrath 4 Ostrel/settings.ini")), "volume = 5\n");
    // The old folder is gone and its settings.ini is under the new name, so it was renamed and not
    // copied.
    EXPECT_FALSE(fs::exists(dir.path() / "ZK4 Ostrel"));

    // A stand-in folder set at all, even empty, leaves an older folder alone.
    fs::remove_all(dir.path() / "Vorrath 4 Ostrel");
    fs::create_directory(dir.path() / "ZK4 Ostrel");
    // Empty differs from unset here: it holds back the renaming, yet it doesn't name a folder, so
    // the choice is still the usual one under XDG_DATA_HOME.
    vars.set("ZK4_SYSTEM_DATA", "");
    choice = data_folder::find();
    EXPECT_TRUE(fs::exists(dir.path() / "ZK4 Ostrel"));
    EXPECT_EQ(choice.folder, dir.file("Vorrath 4 Ostrel"));
}

TEST(DataFolder, CreateFolderReportsFailure)
{
    zktest::TempDir dir;
    // Three levels are missing and all of them have to be made in one call.
    EXPECT_TRUE(data_folder::create_folder(dir.file("a/b/c")));
    EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
    // A plain file can't hold a folder, so making plain/data fails whatever rights the user
    // running the test has.
    zktest::write_text(dir.file("plain"), "x");
    // Starts just before the failing call so that only its message is caught. GetCapturedStderr()
    // below ends the capture.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(data_folder::create_folder(dir.file("plain/data")));
    std::string log = testing::internal::GetCapturedStderr();
    // Only the beginning is compared, because the text after the colon is the system's own
    // description of the error.
    EXPECT_EQ(log.rfind("data folder: couldn't make " + dir.file("plain/data") + ": ", 0), 0u) << log;
}

} // namespace
