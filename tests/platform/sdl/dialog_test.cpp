// The open-file dialog's argument list for zenity and the reading of its answer.
#include "platform/sdl/sdl3.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FileDialog, ArgumentsCarryTheFiltersAndChoices)
{
    const sdl3::DialogFileFilter zip{"zip", "zip"};
    EXPECT_EQ(sdl3::open_file_dialog_arguments(&zip, 1, nullptr, false),
              (std::vector<std::string>{"zenity", "--file-selection", "--file-filter=zip | *.zip"}));
    const sdl3::DialogFileFilter many[] = {{"sets", "zip;chd"}, {"all", "*"}};
    // A location with a quote or a blank is one argument as it stands: no shell reads it.
    EXPECT_EQ(sdl3::open_file_dialog_arguments(many, 2, "/a b/'c'", true),
              (std::vector<std::string>{"zenity", "--file-selection", "--multiple", "--separator=|",
                                        "--filename=/a b/'c'", "--file-filter=sets | *.zip *.chd",
                                        "--file-filter=all | *"}));
}

TEST(FileDialog, AnswersSplitAtTheSeparator)
{
    EXPECT_EQ(sdl3::dialog_answer_paths("/r/zk4cart.zip\n"), (std::vector<std::string>{"/r/zk4cart.zip"}));
    EXPECT_EQ(sdl3::dialog_answer_paths("/a.zip|/b c.zip\r\n"), (std::vector<std::string>{"/a.zip", "/b c.zip"}));
    EXPECT_TRUE(sdl3::dialog_answer_paths("\n").empty());
    EXPECT_TRUE(sdl3::dialog_answer_paths("").empty());
}

} // namespace
