// board-run's outputs: a place its sound can't be written to is said before
// any field runs, not after the last.
#include "tests/app/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(BoardRun, AWavFileThatCantBeWrittenEndsTheRunBeforeItsFields)
{
    zktest::TempDir dir;
    const std::string wav = dir.file("missing/sound.wav");
    const apptest::Run run =
        apptest::run_program({ZK_BINARY_DIR "/tools/board-run/board-run", "--rom",
                              ZK_BINARY_DIR "/fixtures/demo/zk4cart.zip", "--fields", "3", "--wav", wav},
                             {}, dir.file("said.txt"), 60);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("board-run: cannot write " + wav + "\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("field 1 "), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

} // namespace
