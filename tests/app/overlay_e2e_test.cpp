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

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

constexpr size_t kSystemBlock = 36;  // the EEPROM's system block, renewed at every start

struct Player {
    Player(zktest::TempDir& dir, const std::string& name, const std::string& ini) : name(name), data(dir.file(name))
    {
        own.write(data, name);
        zktest::write_text(data + "/settings.ini", ini);
    }

    std::future<apptest::Run> start(Env env, const std::string& fields)
    {
        env["ZK4PLAY_NAME"] = name;
        env["ZK4PLAY_SIZE"] = "640x360";
        return apptest::start_side(std::move(env), data, fields, "1280x720x24", 300);
    }

    std::string shots(std::initializer_list<std::pair<int, const char*>> list) const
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
    // The guest leaves at its field limit; the host's limit counts the whole
    // run, so it plays on alone a few seconds after the match. The host's
    // turns come slowly while the match starts, so its late shots find the
    // match over and the online page open.
    std::future<apptest::Run> host_run = host.start(
        {{"ZK4PLAY_HOST", port}, {"ZK4PLAY_BITS", "start@200-205"},
         {"ZK4PLAY_SHOTS", host.shots({{90, "match"}, {420, "after-1"}, {850, "after-2"}})}},
        "1150");
    std::future<apptest::Run> guest_run = guest.start(
        {{"ZK4PLAY_JOIN", "127.0.0.1:" + port}, {"ZK4PLAY_TEST_BEHIND", "2"},
         {"ZK4PLAY_SHOTS", guest.shots({{420, "match"}})}},
        "520");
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
    EXPECT_NE(hl.find("online: the match ended; back to playing alone", begun), std::string::npos) << hl;
    EXPECT_NE(hl.find("quitting: done\n"), std::string::npos) << hl;
    const std::string eeprom = zktest::read_text(host.data + "/zk4cart/eeprom.bin");
    ASSERT_EQ(eeprom.size(), 128u);
    EXPECT_EQ(eeprom.substr(kSystemBlock), host.own.eeprom.substr(kSystemBlock));
    EXPECT_EQ(zktest::read_text(host.data + "/zk4cart/sram.bin"), host.own.sram);
    for (const char* shot : {"HOST-match", "GUEST-match", "HOST-after-1", "HOST-after-2"})
        EXPECT_TRUE(std::filesystem::exists(Player::shown_dir() + shot + ".bmp")) << shot << "\n" << hl << gl;
}

} // namespace
