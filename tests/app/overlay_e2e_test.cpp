// The online overlay in a short match by address between two zk4play on the
// demo set: the versus panel and the net statistics panel over the game
// (the detailed rows on the host, a behind warning forced on the guest),
// then the guest leaves and the host plays alone again with its own saves,
// the pause menu open on the online page.
#include "tests/app/own_saves.h"
#include "tests/app/run_program.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udp_port.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

constexpr size_t kSystemBlock = 36;  // the EEPROM's system block, renewed at every start
constexpr const char* kAlone = "online: the match ended; back to playing alone";

struct Player {
    Player(zktest::TempDir& dir, const std::string& name, const std::string& ini) : name(name), data(dir.file(name))
    {
        own.write(data, name);
        zktest::write_text(data + "/settings.ini", ini);
    }

    std::future<apptest::Run> start(Env env, const std::string& fields, const std::vector<std::string>& quit_on = {})
    {
        env["ZK4PLAY_NAME"] = name;
        env["ZK4PLAY_SIZE"] = "640x360";
        return apptest::start_side(std::move(env), data, fields, "1280x720x24", 300, quit_on);
    }

    std::string shots(const std::vector<std::pair<int, std::string>>& list) const
    {
        std::string out;
        for (const auto& [turn, what] : list)
            out += (out.empty() ? "" : ",") + std::to_string(turn) + ":" + shown_dir() + name + "-" + what + ".bmp";
        return out;
    }
    static std::string shown_dir() { return ZK_BINARY_DIR "/tests/app/overlay/"; }

    std::string name, data;
    apptest::OwnSaves own;
};

TEST(OverlayPlay, AMatchShowsItsFiguresAndItsEndGivesTheGameBackToThePlayer)
{
    std::filesystem::create_directories(Player::shown_dir());
    zktest::TempDir dir;
    Player host(dir, "HOST", "online_connection = 2\n");
    Player guest(dir, "GUEST", "online_connection = 1\n");
    const std::string port = std::to_string(zktest::free_udp_port());
    // Each side quits once it has the pictures it is there for, so a loaded
    // machine, whose turns run several fields each, still takes them in the
    // match. The guest's leaving ends the match; the host quits at its first
    // picture of the after-match series after that, which shows the match
    // over and the online page open, the game going on behind. The host's
    // first one shows the banner of whose Start the game waits for. The match-start panel lasts 3.5 s,
    // which the match's first slow frames can fill with two turns on a loaded
    // machine, and the match begins some turns after the join: the guest's
    // pictures after its join come every other turn for a while, so that one
    // of them has it but on the most crowded machine.
    std::vector<std::pair<int, std::string>> host_shots = {{420, "banner"}};
    for (int turn = 500; turn < 3000; turn += 100)
        host_shots.push_back({turn, "after-" + std::to_string(turn)});
    std::future<apptest::Run> host_run = host.start(
        {{"ZK4PLAY_HOST", port}, {"ZK4PLAY_BITS", "start@200-205"}, {"ZK4PLAY_SHOTS", host.shots(host_shots)}},
        "3000", {kAlone, "HOST-after-"});
    std::vector<std::pair<int, std::string>> starting;
    for (int turn = 62; turn <= 120; turn += 2)
        starting.push_back({turn, "start-" + std::to_string(turn)});
    starting.push_back({420, "match"});
    std::future<apptest::Run> guest_run = guest.start(
        {{"ZK4PLAY_JOIN", "127.0.0.1:" + port}, {"ZK4PLAY_TEST_BEHIND", "2"}, {"ZK4PLAY_SHOTS", guest.shots(starting)}},
        "3000", {"GUEST-match.bmp"});
    const apptest::Run h = host_run.get();
    const apptest::Run g = guest_run.get();
    const std::string hl = zktest::read_text(host.data + "/log.txt");
    const std::string gl = zktest::read_text(guest.data + "/log.txt");
    ASSERT_FALSE(h.timed_out || g.timed_out) << hl << gl;
    EXPECT_EQ(h.status, 0) << hl;
    EXPECT_EQ(g.status, 0) << gl;

    for (const std::string* log : {&hl, &gl})
        EXPECT_NE(log->find("online: Playing"), std::string::npos) << *log;
    // The host's match ended with the guest's leaving: back to playing alone,
    // its own saves in the board again (and so in its files at quit).
    const size_t begun = hl.find("online: Playing GUEST");
    ASSERT_NE(begun, std::string::npos) << hl;
    const size_t alone = hl.find(kAlone, begun);
    ASSERT_NE(alone, std::string::npos) << hl;
    const size_t after = hl.find("HOST-after-", alone);
    EXPECT_NE(after, std::string::npos) << hl;
    EXPECT_NE(hl.find("quitting: done\n"), std::string::npos) << hl;
    const std::string eeprom = zktest::read_text(host.data + "/zk4cart/eeprom.bin");
    ASSERT_EQ(eeprom.size(), 128u);
    EXPECT_EQ(eeprom.substr(kSystemBlock), host.own.eeprom.substr(kSystemBlock));
    EXPECT_EQ(zktest::read_text(host.data + "/zk4cart/sram.bin"), host.own.sram);
    for (const char* shot : {"GUEST-match", "HOST-banner"})
        EXPECT_TRUE(std::filesystem::exists(Player::shown_dir() + shot + ".bmp")) << shot << "\n" << hl << gl;
}

} // namespace
