// The build's commit is the checkout's own, taken when the build was set up.
#include "settings/build_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

// The exit status of a git command run in the source tree.
int git(const std::string& arguments)
{
    const std::string command = "git -C '" ZK_SOURCE_DIR "' " + arguments + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BuildInfo, TheCommitIsOneOfTheCheckoutsOwnOrUnknownOutsideOne)
{
    const std::string commit = build_info::kCommit;
    ASSERT_EQ(commit.size(), 7u);
    if (git("rev-parse --git-dir") != 0) {
        EXPECT_EQ(commit, "unknown");
        return;
    }
    // The commit the build was set up from, or one before the checkout's
    // head when commits were made since.
    EXPECT_EQ(git("merge-base --is-ancestor " + commit + " HEAD"), 0) << commit;
    EXPECT_EQ(std::string(build_info::kStamp), "v1.0.0-rc1 2026-12-10 " + commit);
}

} // namespace
