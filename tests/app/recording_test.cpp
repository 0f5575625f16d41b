// The recording pipe's window and the encoder's arguments.
#include "app/recording.h"

#include <gtest/gtest.h>

namespace {

TEST(Recording, TheWindowNeedsTwoColons)
{
    RecordWindow w = parse_record("60:660:out.mp4");
    EXPECT_EQ(w.from, 60u);
    EXPECT_EQ(w.to, 660u);
    EXPECT_EQ(w.file, "out.mp4");
    // Everything after the second colon is the file, colons included.
    EXPECT_EQ(parse_record("1:2:C:/clips/a b.mp4").file, "C:/clips/a b.mp4");
    EXPECT_TRUE(parse_record("60:out.mp4").file.empty());
    EXPECT_TRUE(parse_record(nullptr).file.empty());
}

TEST(Recording, TheEncodersArgumentsFollowItsVariables)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(encoder_arguments(1280, 720, nullptr, nullptr, false, false, "it's \"mine\".mp4"),
              (V{"ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "1280x720",
                 "-use_wallclock_as_timestamps", "1", "-i", "-", "-vf", "scale=1280:-2,fps=30", "-c:v", "libx264",
                 "-preset", "ultrafast", "-crf", "14", "-pix_fmt", "yuv420p", "it's \"mine\".mp4"}));
    // Out of range values are brought into range; steady input has its rate.
    const V steady = encoder_arguments(640, 480, "1000", "10", true, true, "o.mp4");
    EXPECT_EQ(steady[10], "-framerate");
    EXPECT_EQ(steady[11], "240");
    EXPECT_EQ(steady[15], "scale=64:-2");
    EXPECT_EQ(steady[17], "h264_videotoolbox");
}

} // namespace
