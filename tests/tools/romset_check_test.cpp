// romset-check on folders of one set each: the demo set loads, and files that
// only look like a set by their name are said to be unusable, with why.
#include "tests/app/run_program.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kTool = ZK_BINARY_DIR "/tools/romset-check/romset-check";
const std::string kDemo = ZK_BINARY_DIR "/fixtures/demo";

// The demo set's bytes with three bytes in the middle of its compressed data
// changed.
std::vector<uint8_t> damaged_demo_set()
{
    std::vector<uint8_t> zip = zktest::read_file(kDemo + "/zk4cart.zip");
    // The first member's data starts after its 30-byte local header and name.
    const size_t name = zip[26] | zip[27] << 8, extra = zip[28] | zip[29] << 8;
    const size_t size = zip[18] | zip[19] << 8 | zip[20] << 16 | size_t(zip[21]) << 24;
    const size_t middle = 30 + name + extra + size / 2;
    for (size_t i = 0; i < 3; ++i)
        zip[middle + i] ^= 0x55;
    return zip;
}

TEST(RomsetCheck, LoadsEachSetAsTheProgramWouldAndSaysWhyOneIsNotUsable)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> set;  // the folder's zk4cart.zip; empty: the demo set
        int status;
        std::string said;  // after "<path>: " on the set's line
    };
    const std::vector<uint8_t> demo = zktest::read_file(kDemo + "/zk4cart.zip");
    std::vector<uint8_t> half(demo.begin(), demo.begin() + static_cast<long>(demo.size() / 2));
    const std::string text = "this is not a zip at all\n";
    const std::vector<Case> cases = {
        {"the demo set", {}, 0, ""},
        {"a text file", std::vector<uint8_t>(text.begin(), text.end()), 1, "{set} is not a zip"},
        {"a zip of something else", zktest::make_zip({{"readme.txt", {'h', 'i'}}}), 1,
         "placeholder-cart-b-program.bin not found in {set}"},
        {"the first half of the set", half, 1, "{set} is not a zip"},
        {"three bytes of its data changed", damaged_demo_set(), 1, "placeholder-cart-a-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zktest::TempDir dir;
        const std::string set = dir.file("zk4cart.zip");
        std::filesystem::copy_file(kDemo + "/orvex2.zip", dir.file("orvex2.zip"));
        zktest::write_file(set, c.set.empty() ? demo : c.set);
        const apptest::Run run = apptest::run_program({kTool, dir.path().string()}, {}, dir.file("said.txt"), 60);
        ASSERT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, c.status) << run.output;
        const size_t line = run.output.find("\nzk4cart ");
        ASSERT_NE(line, std::string::npos) << run.output;
        const std::string said = run.output.substr(line + 1, run.output.find('\n', line + 1) - line - 1);
        if (c.status == 0) {
            EXPECT_NE(said.find("usable: " + set + ", every file read"), std::string::npos) << said;
        } else {
            std::string reason = c.said;
            if (size_t at = reason.find("{set}"); at != std::string::npos)
                reason.replace(at, 5, set);
            EXPECT_NE(said.find("not usable: " + set + ": " + reason), std::string::npos) << said;
        }
    }
}

} // namespace
