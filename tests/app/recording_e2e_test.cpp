// Recording the window in the whole program: a stand-in encoder that keeps
// what it is given, the real encoder where it is installed (its file read
// back by ffprobe), and a missing encoder that is said and not waited for.
#include "tests/app/run_program.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The whole program runs under a virtual X server, with its recording window and output file given
// through the environment, and the tests read back its log and whatever the encoder left behind.
// They differ in the search path handed to the program, which decides whether it finds a scripted
// ffmpeg, the installed one or none. Lockstep and steady recording tie the frame count to the
// turns played, so exact counts can be expected. Everything lives in the caller's temporary
// directory, which must outlast the checks on its files.
apptest::Run play(const zktest::TempDir& dir, const std::string& path, const std::string& record)
{
    return apptest::run_program(
        // The program's own search path, which xvfb-run's tools don't use.
        {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "env", "PATH=" + path, ZK_BINARY_DIR "/app/zk4play", "--game",
         ZK_BINARY_DIR "/fixtures/demo/zk4cart.zip", "--fields", "40", "--scale", "1", "--show-boot",
         "--cpu-render"},
        {{"ZK4_DATA", dir.file("data")},
         {"SDL_AUDIODRIVER", "dummy"},
         {"SDL_VIDEODRIVER", std::nullopt},
         {"ZK4PLAY_SIZE", "320x240"},
         {"ZK4PLAY_LOCKSTEP", "1"},
         {"ZK4PLAY_NO_DIALOGS", "1"},
         {"ZK4PLAY_NO_LOG_FILE", std::nullopt},
         {"ZK4PLAY_RECORD", record},
         {"ZK4PLAY_RECORD_STEADY", "1"},
         {"ZK4PLAY_RECORD_W", "320"}},
        dir.file("said.txt"), 240);
}

// A std::string can't be built from a null pointer, so an unset PATH needs the fallback.
std::string system_path() { return std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"; }

TEST(Zk4playRecording, TheEncoderGetsEveryTurnOfTheRangeAsRawFrames)
{
    zktest::TempDir dir;
    const std::string bin = dir.file("bin");
    std::filesystem::create_directories(bin);
    // The stand-in keeps its arguments and its input.
    {
        std::ofstream script(bin + "/ffmpeg");
        // One argument is printed per line, so the checks can match whole arguments between
        // newlines. The inner block closes the script before it is run.
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << dir.file("args.txt") << "\"\ncat > \"" << dir.file("frames.raw")
               << "\"\n";
    }
    // A newly written file has no execute permission, and without it the script couldn't be
    // started as ffmpeg.
    std::filesystem::permissions(bin + "/ffmpeg", std::filesystem::perms::owner_all);
    const apptest::Run run = play(dir, bin + ":" + system_path(), "100:249:" + dir.file("a clip; $(x).mp4"));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string log = zktest::read_text(dir.file("data") + "/log.txt");
    EXPECT_NE(log.find("(test) recording to " + dir.file("a clip; $(x).mp4") + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("(test) recorded\n"), std::string::npos) << log;
    // Test clock 100 to 249 at 1000/60 a turn: turns 6 to 14, nine frames.
    EXPECT_EQ(std::filesystem::file_size(dir.file("frames.raw")), 9u * 320 * 240 * 4);
    const std::string args = zktest::read_text(dir.file("args.txt"));
    EXPECT_NE(args.find("\n320x240\n-framerate\n30\n-i\n-\n-vf\nscale=320:-2\n"), std::string::npos) << args;
    // The odd name arrives whole, as a single argument.
    EXPECT_NE(args.find("\n" + dir.file("a clip; $(x).mp4") + "\n"), std::string::npos) << args;
}

TEST(Zk4playRecording, TheRealEncoderWritesAPlayableFile)
{
    // Both tools are needed: ffmpeg for the program, ffprobe for the check.
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0 || std::system("ffprobe -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg isn't installed here";
    zktest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    const apptest::Run run = play(dir, system_path(), "100:249:" + clip);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string count = dir.file("count.txt");
    // With -count_frames ffprobe decodes the stream and counts what it really holds, and csv=p=0
    // leaves the bare number for stoi.
    const std::string probe = "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                              "-of csv=p=0 '" + clip + "' > '" + count + "'";
    ASSERT_EQ(std::system(probe.c_str()), 0);
    EXPECT_EQ(std::stoi(zktest::read_text(count)), 9);
}

TEST(Zk4playRecording, AMissingEncoderIsSaidAndThePlayGoesOn)
{
    zktest::TempDir dir;
    // The directory exists but holds no ffmpeg, so the lookup ends in the "No such file or
    // directory" that the log must quote. The program itself is named by a path with slashes and
    // so starts without a search.
    std::filesystem::create_directories(dir.file("empty"));
    const apptest::Run run = play(dir, dir.file("empty"), "100:249:" + dir.file("clip.mp4"));
    ASSERT_FALSE(run.timed_out);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string log = zktest::read_text(dir.file("data") + "/log.txt");
    EXPECT_NE(log.find("recording: the encoder ffmpeg can't be started: No such file or directory\n"),
              std::string::npos)
        << log;
}

} // namespace
