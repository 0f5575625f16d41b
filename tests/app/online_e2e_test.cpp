// Two zk4play on the demo set play a match, under virtual X displays and
// with data folders of their own: by address, by a room code through the
// tests' lobby, as a random pair, and through a TURN relay with both sides
// hiding their addresses. Both run the same frames (each frame's state hash
// agrees), and both quit cleanly with their own saves. And the same matches
// set up through the menus, keys typed as a player would, and the room
// browser with a listing of several rooms.
#include "tests/app/own_saves.h"
#include "tests/app/run_program.h"
#include "tests/net/room/room_fixtures.h"
#include "tests/support/files.h"
#include "tests/support/lobby/lobby.h"
#include "tests/support/lobby/stun_responder.h"
#include "tests/support/lobby/watch_routes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udp_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

// Frames both sides must agree on.
constexpr size_t MATCH_FRAMES = 600;
// Fields each program runs in all, before its match and in it: the first
// 60 play alone, and a random pairing or a relay's set-up takes a few
// seconds more of them, and more again when the case shares two cores with
// another.
constexpr const char* FIELDS = "1020";
// The EEPROM's system block (two copies of 18 bytes), which every start of
// the program renews.
constexpr size_t kSystemBlock = 36;

using Env = std::map<std::string, std::optional<std::string>>;

using apptest::first_difference;
using apptest::hashes_of;

// One side of a match: its data folder with its own saves, and its run.
struct Side {
    Side(zktest::TempDir& dir, const std::string& name, const std::string& settings_ini) : name(name)
    {
        data = dir.file(name);
        // Saves of its own, which must be what it keeps after a match.
        apptest::OwnSaves own;
        own.write(data, name);
        eeprom = own.eeprom;
        sram = own.sram;
        if (!settings_ini.empty())
            zktest::write_text(data + "/settings.ini", settings_ini);
    }

    std::future<apptest::Run> start(Env env, const std::string& fields = FIELDS,
                                    const std::vector<std::string>& quit_on = {})
    {
        env["ZK4_DATA"] = data;
        env["ZK4PLAY_NAME"] = name;
        env["ZK4PLAY_NET_HASHES"] = data + "/hashes.txt";
        // A picture early in the match: a busy machine runs several fields
        // a turn, so a late turn may never come before the program's last field.
        env.try_emplace("ZK4PLAY_KEYS", "F12@200");
        return apptest::start_side(std::move(env), data, fields, "640x480x24", 800, quit_on);
    }

    std::string log() const { return zktest::read_text(data + "/log.txt"); }

    std::string name;
    std::string data;
    std::string eeprom;
    std::string sram;
};

class OnlinePlay : public ::testing::Test {
protected:
    // Starts the host, waits for its room when there is one, starts the
    // guest, runs `during` while they play, and checks the match both
    // played and their quits.
    void play(Env host_env, Env guest_env, const std::function<bool()>& host_ready = {},
        const std::function<void()>& during = {}, const std::string& fields = FIELDS)
    {
        std::future<apptest::Run> host_run = host.start(host_env, fields);
        if (host_ready)
            for (int i = 0; i < 600 && !host_ready(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::future<apptest::Run> guest_run = guest.start(guest_env, fields);
        if (during)
            during();
        const apptest::Run h = host_run.get();
        const apptest::Run g = guest_run.get();
        const std::string hl = host.log();
        const std::string gl = guest.log();
        ASSERT_FALSE(h.timed_out || g.timed_out) << h.output << hl << g.output << gl;
        EXPECT_EQ(h.status, 0) << hl;
        EXPECT_EQ(g.status, 0) << gl;

        for (const std::string* log : {&hl, &gl}) {
            EXPECT_NE(log->find("online: the match begins"), std::string::npos) << *log;
            EXPECT_NE(log->find("quitting: done\n"), std::string::npos) << *log;
            EXPECT_EQ(log->find("out of step"), std::string::npos) << *log;
        }
        EXPECT_NE(hl.find("Playing GUEST: press Start"), std::string::npos) << hl;
        EXPECT_NE(gl.find("Playing HOST: press Start"), std::string::npos) << gl;

        // The same frames on both sides.
        std::map<uint32_t, std::string> ours = hashes_of(host.data + "/hashes.txt");
        std::map<uint32_t, std::string> theirs = hashes_of(guest.data + "/hashes.txt");
        size_t common = 0;
        ASSERT_EQ(first_difference(ours, theirs, common), "");
        EXPECT_GE(common, MATCH_FRAMES) << ours.size() << " and " << theirs.size() << " frames\n" << hl << gl;

        // Each side's picture of the match (F12 in the middle of it), kept
        // in the build folder to be looked at.
        const std::string shown = ZK_BINARY_DIR "/tests/app/online/";
        std::filesystem::create_directories(shown);
        const std::string variant = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (const Side* s : {&host, &guest}) {
            const std::string shot = s->data + "/Screenshots/zk4_0001.png";
            EXPECT_TRUE(std::filesystem::exists(shot)) << s->name << "\n" << (s == &host ? hl : gl);
            std::error_code ignored;
            std::filesystem::copy_file(shot, shown + variant + "-" + s->name + ".png",
                std::filesystem::copy_options::overwrite_existing, ignored);
        }

        // Each kept its own saves, not the host's that the match began from
        // (the program renews the EEPROM's system block at its start, so
        // only what lies after it is the player's as it was).
        for (const Side* s : {&host, &guest}) {
            const std::string eeprom = zktest::read_text(s->data + "/zk4cart/eeprom.bin");
            ASSERT_EQ(eeprom.size(), 128u) << s->name;
            EXPECT_EQ(eeprom.substr(kSystemBlock), s->eeprom.substr(kSystemBlock)) << s->name;
            EXPECT_EQ(zktest::read_text(s->data + "/zk4cart/sram.bin"), s->sram) << s->name;
        }
    }

    static std::string lobby_ini(const std::string& extra = "")
    {
        return "online_lobby = " + lobby->url() + "\n" + extra;
    }

    static void SetUpTestSuite()
    {
        lobby = new zktest::Lobby;
        lobby->hold_polls_ms(1000);
        // A room that closes when its match begins, so that its host plays
        // alone again afterwards.
        lobby->grant_persist(false);
        stun = new zktest::StunResponder;
    }

    static void TearDownTestSuite()
    {
        delete stun;
        delete lobby;
    }

    static zktest::Lobby* lobby;
    static zktest::StunResponder* stun;
    zktest::TempDir dir;
    Side host{dir, "HOST", ""};
    Side guest{dir, "GUEST", ""};
};

zktest::Lobby* OnlinePlay::lobby = nullptr;
zktest::StunResponder* OnlinePlay::stun = nullptr;

TEST_F(OnlinePlay, ByAddress)
{
    const std::string port = std::to_string(zktest::free_udp_port());
    play({{"ZK4PLAY_HOST", port}, {"ZK4PLAY_BITS", "right@100-220,p@300-330,start@400"}},
        {{"ZK4PLAY_JOIN", "127.0.0.1:" + port}, {"ZK4PLAY_BITS", "left@150-260,k@350-380,g@500-520"}});
    EXPECT_NE(host.log().find("online: hosting on UDP port " + port), std::string::npos);
    EXPECT_NE(guest.log().find("online: joining 127.0.0.x, port " + port), std::string::npos);
}

TEST_F(OnlinePlay, ByRoomCode)
{
    host = Side(dir, "HOST", lobby_ini());
    guest = Side(dir, "GUEST", lobby_ini());
    const size_t rooms_before = lobby->received("/v1/host").size();
    play({{"ZK4PLAY_HOST_CODE", "KXQ4M7"}, {"ZK4_STUN", stun->address()}, {"ZK4PLAY_BITS", "up@120-200,p@260-300"}},
        {{"ZK4PLAY_JOIN_CODE", "KXQ4M7"}, {"ZK4_STUN", stun->address()}, {"ZK4PLAY_BITS", "down@130-210,k@270-310"}},
        [&] { return host.log().find("online: room KXQ-4M7 open: waiting for a player") != std::string::npos; });
    EXPECT_GT(lobby->received("/v1/host").size(), rooms_before);
    EXPECT_NE(guest.log().find("online: found room KXQ-4M7 (HOST)"), std::string::npos) << guest.log();
}

TEST_F(OnlinePlay, AtRandom)
{
    host = Side(dir, "HOST", lobby_ini());
    guest = Side(dir, "GUEST", lobby_ini());
    // Both search at once; the first in the queue hosts the pair's room.
    play({{"ZK4PLAY_RANDOM", "1"}, {"ZK4_STUN", stun->address()}, {"ZK4PLAY_BITS", "left@110-190,g@240-270"}},
        {{"ZK4PLAY_RANDOM", "1"}, {"ZK4_STUN", stun->address()}, {"ZK4PLAY_BITS", "right@140-230,p@280-300"}});
    const bool host_hosted = host.log().find("online: a random opponent (GUEST, DE): hosting room ") != std::string::npos;
    const Side& first = host_hosted ? host : guest;
    const Side& second = host_hosted ? guest : host;
    EXPECT_NE(first.log().find("online: a random opponent (" + second.name + ", DE): hosting room "), std::string::npos)
        << first.log();
    EXPECT_NE(second.log().find("online: a random opponent (" + first.name + ", DE): joining room "), std::string::npos)
        << second.log();
}

TEST_F(OnlinePlay, ThroughARelayWithTheDirectWaysHidden)
{
    // It serves the whole test, which on a busy machine takes minutes.
    roomtest::Coturn turn(900);
    if (!turn.running())
        GTEST_SKIP() << turn.why;
    const unsigned port = unsigned(std::stoul(turn.address().substr(turn.address().rfind(':') + 1)));
    lobby->turn_servers({{"127.0.0.1", port, roomtest::Coturn::USER, roomtest::Coturn::PASSWORD}});
    host = Side(dir, "HOST", lobby_ini("online_hide_ip = 1\n"));
    guest = Side(dir, "GUEST", lobby_ini("online_hide_ip = 1\n"));
    play({{"ZK4PLAY_HOST_CODE", "TURN23"}, {"ZK4PLAY_BITS", "right@120-200"}},
        {{"ZK4PLAY_JOIN_CODE", "TURN23"}, {"ZK4PLAY_BITS", "left@120-200"}},
        [&] { return host.log().find("online: room TUR-N23 open: waiting for a player") != std::string::npos; });
    lobby->turn_servers({});
    for (const std::string& log : {host.log(), guest.log()}) {
        EXPECT_NE(log.find("online: connected through a relay"), std::string::npos) << log;
        EXPECT_EQ(log.find("online: now directly"), std::string::npos) << log;
    }
}

// Waits (bounded) until `ready` holds.
bool wait_until(const std::function<bool()>& ready, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ready();
}

// Waits (bounded) until the side's log holds every one of the lines.
bool log_shows(const Side& side, std::initializer_list<const char*> lines)
{
    return wait_until([&] {
        const std::string log = side.log();
        for (const char* line : lines)
            if (log.find(line) == std::string::npos)
                return false;
        return true;
    }, 60);
}

TEST_F(OnlinePlay, AThirdWatchesLateCatchesUpAndFollowsLiveThroughAStreamPause)
{
    host = Side(dir, "HOST", lobby_ini());
    guest = Side(dir, "GUEST", lobby_ini());
    Side watcher(dir, "WATCHER", lobby_ini());
    // A longer match, so that the watcher who comes at frame 600 has time
    // to catch up and to follow it live through the pause; it runs past the
    // match's end. On a busy machine the watcher's own start and snapshot
    // can take until frame 2000 before it has caught up.
    const std::string fields = "3000";
    std::future<apptest::Run> watch_run;
    bool came_late = false;
    bool snapshot_ready = false;
    bool caught_up = false;
    play({{"ZK4PLAY_HOST_CODE", "WATCH7"}, {"ZK4_STUN", stun->address()}, {"ZK4PLAY_BITS", "up@120-200,p@260-300"}},
        {{"ZK4PLAY_JOIN_CODE", "WATCH7"}, {"ZK4_STUN", stun->address()}, {"ZK4PLAY_BITS", "down@130-210,k@270-310"}},
        [&] { return host.log().find("online: room WAT-CH7 open: waiting for a player") != std::string::npos; },
        [&] {
            // Well past 600 frames, so that the snapshot lies more than the
            // 600 frames ahead that make it worth loading.
            came_late = wait_until([&] { return lobby->watch().frames("WATCH7") >= 700; }, 120);
            // The lobby has the host ready a snapshot for the watcher who
            // comes now.
            lobby->watch().want_snapshot("WATCH7");
            snapshot_ready = wait_until([&] { return lobby->watch().snapshot_frame("WATCH7") != 0; }, 150);
            watch_run = watcher.start({{"ZK4PLAY_WATCH_CODE", "WATCH7"}, {"ZK4PLAY_KEYS", "F12@900"}}, "3300");
            caught_up = wait_until([&] { return watcher.log().find("online: watching: caught up") != std::string::npos; }, 180);
            // The lobby's stream breaks off for a moment: the WebSocket
            // closes, its next try is refused, and the stream goes on over
            // HTTPS once the lobby takes streams again.
            lobby->watch().pause_live(6000);
        },
        fields);
    const apptest::Run w = watch_run.get();
    const std::string wl = watcher.log();
    // The watcher's log and its picture of the match, kept in the build
    // folder to be looked at.
    const std::string shown = ZK_BINARY_DIR "/tests/app/online/";
    zktest::write_text(shown + "watching.log", wl);
    zktest::write_text(shown + "watched-host.log", host.log());
    std::error_code ignored;
    std::filesystem::copy_file(watcher.data + "/Screenshots/zk4_0001.png", shown + "watching-WATCHER.png",
        std::filesystem::copy_options::overwrite_existing, ignored);
    ASSERT_FALSE(w.timed_out) << w.output << wl;
    EXPECT_EQ(w.status, 0) << wl;
    EXPECT_TRUE(came_late);
    EXPECT_TRUE(snapshot_ready);
    EXPECT_TRUE(caught_up) << wl;
    EXPECT_NE(wl.find("online: watching HOST vs GUEST"), std::string::npos) << wl;
    // It started from the host's snapshot, not from the match's first frame.
    EXPECT_NE(host.log().find("online: watching: a snapshot for a watcher come late, frame "), std::string::npos)
        << host.log();
    EXPECT_NE(wl.find("online: watching: from the host's snapshot at frame "), std::string::npos) << wl;
    // Its board compiled the game from the snapshot on, and said so as in play.
    EXPECT_NE(wl.find("zk4play: compiled: build", wl.find("online: watching: from the host's snapshot at frame ")),
              std::string::npos) << wl;
    // It followed the live stream over a WebSocket, lost it, asked for
    // frames meanwhile and took the stream up again over HTTPS.
    EXPECT_GE(lobby->watch().live_sockets_opened(), 1);
    EXPECT_NE(wl.find("online: watching: the WebSocket ended ("), std::string::npos) << wl;
    EXPECT_NE(wl.find("online: watching: the stream ended ("), std::string::npos) << wl;
    EXPECT_GT(lobby->watch().live_opened(), lobby->watch().live_sockets_opened());
    // The host fed the match over its WebSocket, which held.
    EXPECT_FALSE(lobby->ws_received("/v1/watch/feed").empty());
    EXPECT_EQ(host.log().find("online: watching: the host's WebSocket"), std::string::npos) << host.log();
    EXPECT_NE(wl.find("online: watching WAT-CH7: The match is over."), std::string::npos) << wl;
    EXPECT_NE(wl.find("quitting: done\n"), std::string::npos) << wl;
    EXPECT_EQ(wl.find("out of step"), std::string::npos) << wl;

    // Every frame the watcher showed is the players' frame.
    std::map<uint32_t, std::string> players = hashes_of(host.data + "/hashes.txt");
    std::map<uint32_t, std::string> seen = hashes_of(watcher.data + "/hashes.txt");
    size_t common = 0;
    ASSERT_EQ(first_difference(seen, players, common), "");
    EXPECT_GE(common, 500u) << seen.size() << " of the players' " << players.size() << " frames\n" << wl;
}

// The menus' pages want a window whose rows lie away from the pointer,
// which rests in the middle of the virtual display and would choose the row under it.
constexpr const char* kMenuWindow = "640x360";

// Keys from `at` on, a few turns apart: from the running game through the
// pause menu's Online row to the online top page.
std::string to_online_page(int& at)
{
    std::string keys = "Escape@" + std::to_string(at);
    for (int i = 0; i < 7; ++i)
        keys += ",Down@" + std::to_string(at += 8);
    keys += ",Return@" + std::to_string(at += 10);
    at += 14;
    return keys;
}

// Appends presses of the keys to `keys`, `gap` turns apart from `at` on.
void press(std::string& keys, int& at, std::initializer_list<const char*> names, int gap = 10)
{
    for (const char* name : names) {
        keys += std::string(",") + name + "@" + std::to_string(at);
        at += gap;
    }
}

// Each picture of the screens the menus went through, kept to be looked at.
std::string shots(const std::vector<std::pair<int, std::string>>& list, const std::string& variant)
{
    const std::string dir = ZK_BINARY_DIR "/tests/app/online_menus/";
    std::filesystem::create_directories(dir);
    std::string out;
    for (const auto& [turn, name] : list)
        out += (out.empty() ? "" : ",") + std::to_string(turn) + ":" + dir + variant + "-" + name + ".bmp";
    return out;
}

// The room browser with a lobby listing several rooms: open ones near and
// far, running matches, a quick match, a Rooms 2 table and a room of
// another game. The guest looks through the filters and the room view,
// then joins the host's room from the view; all its keys come before the
// match, which only its JOIN can start.
TEST_F(OnlinePlay, TheRoomBrowserListsFiltersAndJoinsARoom)
{
    zktest::Lobby own;
    own.hold_polls_ms(1000);
    own.grant_persist(false);
    auto row = [](const std::string& fields) { return "{\"game\":\"zk4cart\",\"locked\":false," + fields + "}"; };
    const std::string rooms = row("\"v\":1,\"state\":\"open\",\"code\":\"BRWS77\",\"random\":false,\"queue\":0,"
                                  "\"p1\":{\"name\":\"HOST\",\"country\":\"DE\"},\"since\":3,\"region\":\"DE\"") +
        "," + row("\"v\":1,\"state\":\"open\",\"code\":\"DENK33\",\"name\":\"LATE DEN\",\"p1\":{\"name\":\"KAI\","
                  "\"country\":\"DE\"},\"since\":50,\"region\":\"DE\"") +
        "," + row("\"v\":1,\"state\":\"open\",\"code\":\"FARH22\",\"name\":\"FAR HALL\",\"p1\":{\"name\":\"MAX\","
                  "\"country\":\"US\"},\"since\":1,\"region\":\"US\"") +
        "," + row("\"v\":1,\"state\":\"playing\",\"code\":\"SMAK88\",\"watch\":\"SMWT88\",\"name\":\"SMALL MATCH\","
                  "\"p1\":{\"name\":\"ZOE\"},\"p2\":{\"name\":\"IDA\"},\"score\":[0,1],\"watchers\":1,\"since\":5") +
        "," + row("\"v\":1,\"state\":\"playing\",\"code\":\"BGMT44\",\"watch\":\"BGWT44\",\"name\":\"BIG MATCH\","
                  "\"queue\":2,\"p1\":{\"name\":\"ANA\",\"country\":\"ES\"},\"p2\":{\"name\":\"LEO\",\"country\":"
                  "\"IT\"},\"score\":[2,1],\"watchers\":9,\"since\":20") +
        "," + row("\"v\":1,\"state\":\"playing\",\"random\":true,\"watch\":\"QKWT55\",\"p1\":{\"name\":\"SAM\"},"
                  "\"p2\":{\"name\":\"JO\"},\"watchers\":4,\"since\":2") +
        "," + row("\"v\":2,\"state\":\"open\",\"room2\":{\"code\":\"TABX66\"},\"name\":\"THE TABLE\",\"table\":"
                  "[{\"name\":\"REX\",\"country\":\"FR\"}],\"line\":2,\"since\":8,\"region\":\"FR\"") +
        ",{\"game\":\"zk4other\",\"v\":1,\"state\":\"open\",\"code\":\"XTHR77\",\"name\":\"OTHER GAME\","
        "\"p1\":{\"name\":\"NED\"},\"since\":0}";
    // Once the host's match runs, the listing shows it too, with its watch code.
    std::mutex live_lock;
    std::string live;
    own.answer("GET", "/v1/online", [&](const zktest::Lobby::Received&) {
        std::lock_guard<std::mutex> hold(live_lock);
        return zktest::Lobby::Answer{200, "{\"features\":{\"watch\":true},\"rooms\":[" + live + rooms +
                                              "],\"you\":\"DE\"}"};
    });
    const std::string ini = "online_lobby = " + own.url() + "\n";
    host = Side(dir, "HOST", ini);
    guest = Side(dir, "GUEST", ini + "online_name = GUEST\n");

    // The guest: Online (the browser), then the Open and Playing filters,
    // the first running match's view and back, Open again, and the host's
    // room's view and its JOIN. A picture is taken 4 turns after a key.
    int g = 60;
    std::string gk = to_online_page(g);
    std::vector<std::pair<int, std::string>> pictures;
    g += 30;  // the listing comes
    auto picture = [&](const char* name) { pictures.push_back({g - 4, name}); };
    picture("browser-all");
    press(gk, g, {"Down", "Return"}, 8);
    picture("browser-open");
    press(gk, g, {"Right", "Return"}, 8);
    picture("browser-playing");
    press(gk, g, {"Down", "Tab"}, 8);
    picture("view-playing");
    press(gk, g, {"Escape", "Up", "Left", "Return", "Down"}, 8);
    picture("browser-selected");
    press(gk, g, {"Tab"}, 8);
    picture("view-open");
    press(gk, g, {"Return"}, 8);
    g += 8;
    picture("joining");

    std::future<apptest::Run> host_run = host.start(
        {{"ZK4PLAY_HOST_CODE", "BRWS77"}, {"ZK4_STUN", stun->address()}, {"ZK4PLAY_SIZE", kMenuWindow}}, "1000");
    const bool open = log_shows(host, {"online: room BRW-S77 open: waiting for a player"});
    std::future<apptest::Run> guest_run = guest.start({{"ZK4_STUN", stun->address()}, {"ZK4PLAY_SIZE", kMenuWindow},
        {"ZK4PLAY_KEYS", gk}, {"ZK4PLAY_SHOTS", shots(pictures, "browser")}}, "700");

    // A third finds the match under Playing (it has the most watchers) and
    // watches it: Online, the Playing chip, the first room, Return; then
    // Escape closes the menu over the watched match.
    const std::string said = "online: this match may be watched: watch code ";
    const bool watchable = log_shows(host, {said.c_str()});
    std::string watch_code;
    if (watchable) {
        const std::string hl = host.log();
        const std::string shown = hl.substr(hl.find(said) + said.size(), 7);
        watch_code = shown.substr(0, 3) + shown.substr(4);
    }
    {
        std::lock_guard<std::mutex> hold(live_lock);
        live = row("\"v\":1,\"state\":\"playing\",\"code\":\"BRWS77\",\"watch\":\"" + watch_code +
                   "\",\"p1\":{\"name\":\"HOST\"},\"p2\":{\"name\":\"GUEST\"},\"watchers\":20,\"since\":1") + ",";
    }
    Side watcher(dir, "WATCHER", ini);
    int w = 60;
    std::string wk = to_online_page(w);
    w += 30;
    press(wk, w, {"Down", "Right", "Return", "Down", "Return"}, 8);
    const int watching = w + 30;
    wk += ",Escape@" + std::to_string(watching + 10);
    std::future<apptest::Run> watch_run = watcher.start({{"ZK4PLAY_SIZE", kMenuWindow}, {"ZK4PLAY_KEYS", wk},
        {"ZK4PLAY_SHOTS", shots({{w - 4, "watcher-picked"}, {watching, "watcher-watching"}}, "browser")}}, "500");

    const apptest::Run hr = host_run.get();
    const apptest::Run gr = guest_run.get();
    const apptest::Run wr = watch_run.get();
    const std::string hl = host.log(), gl = guest.log(), wl = watcher.log();
    zktest::write_text(ZK_BINARY_DIR "/tests/app/online_menus/browser-host.log", hl);
    zktest::write_text(ZK_BINARY_DIR "/tests/app/online_menus/browser-guest.log", gl);
    zktest::write_text(ZK_BINARY_DIR "/tests/app/online_menus/browser-watcher.log", wl);
    ASSERT_TRUE(open) << hl;
    ASSERT_TRUE(watchable) << hl;
    ASSERT_FALSE(wr.timed_out) << wl;
    EXPECT_EQ(wr.status, 0) << wl;
    EXPECT_NE(wl.find("online: watching " + watch_code.substr(0, 3) + "-" + watch_code.substr(3)), std::string::npos)
        << wl;
    ASSERT_FALSE(hr.timed_out || gr.timed_out) << hl << gl;
    EXPECT_EQ(hr.status, 0) << hl;
    EXPECT_EQ(gr.status, 0) << gl;
    for (const std::string* log : {&hl, &gl}) {
        EXPECT_NE(log->find("online: the match begins"), std::string::npos) << *log;
        EXPECT_EQ(log->find("out of step"), std::string::npos) << *log;
    }
    EXPECT_NE(gl.find("BRW-S77"), std::string::npos) << gl;
    // The filter last chosen is kept.
    EXPECT_NE(zktest::read_text(guest.data + "/settings.ini").find("online_rooms_show = 1"), std::string::npos);
    size_t common = 0;
    EXPECT_EQ(first_difference(hashes_of(host.data + "/hashes.txt"), hashes_of(guest.data + "/hashes.txt"), common),
              "");
    EXPECT_GE(common, 100u);
}

// Every key of a side comes while its state is known: the host's only
// while it waits (the guest starts once the host's log shows its picture of
// the waiting screen), the guest's before its match (only its own keys can
// start it). The match ends when the guest quits after its picture of the
// match; the host, back to playing alone, shows the match-over screen in its
// last picture, well after, and quits.
TEST_F(OnlinePlay, ThroughTheMenusByAddress)
{
    const std::string port = std::to_string(zktest::free_udp_port());
    host = Side(dir, "HOST", "online_name = HOST\nonline_port = " + port + "\n");
    guest = Side(dir, "GUEST", "online_name = GUEST\n");

    // The host: Online > More > Play by address > Host by address.
    int h = 60;
    std::string hk = to_online_page(h);
    press(hk, h, {"Right", "Right", "Right"}, 8);
    press(hk, h, {"Return", "Return"}, 16);
    press(hk, h, {"Return"}, 30);
    const int waiting = h;
    // The guest: Online > More > Play by address > Join by address, then the address typed.
    int g = 60;
    std::string gk = to_online_page(g);
    press(gk, g, {"Right", "Right", "Right"}, 8);
    press(gk, g, {"Return", "Return"}, 16);
    press(gk, g, {"Down"});
    press(gk, g, {"Return"}, 20);
    for (char c : "127.0.0.1:" + port)
        press(gk, g, {std::string(1, c).c_str()}, 4);
    const int typed = g - 2;
    press(gk, g, {"Return"}, 4);
    const int joining = g;

    const std::string variant = "address";
    // The host's pictures after the match come every 100 turns; it quits at
    // the first one of them after its match ended.
    std::vector<std::pair<int, std::string>> host_shots = {{waiting, "host-waiting"}};
    for (int turn = waiting + 400; turn < 3000; turn += 100)
        host_shots.push_back({turn, "host-over-" + std::to_string(turn)});
    const std::string alone = "online: the match ended; back to playing alone";
    std::future<apptest::Run> host_run = host.start({{"ZK4PLAY_SIZE", kMenuWindow}, {"ZK4PLAY_KEYS", hk},
        {"ZK4PLAY_SHOTS", shots(host_shots, variant)}}, "3000", {alone, "address-host-over-"});
    const bool hosting = log_shows(host, {"online: hosting on UDP port", "(test) window saved at"});
    std::future<apptest::Run> guest_run = guest.start({{"ZK4PLAY_SIZE", kMenuWindow}, {"ZK4PLAY_KEYS", gk},
        {"ZK4PLAY_SHOTS", shots({{typed, "guest-typed"}, {joining, "guest-joining"}, {470, "guest-match"}}, variant)}},
        "3000", {"address-guest-match.bmp"});
    const apptest::Run hr = host_run.get();
    const apptest::Run gr = guest_run.get();
    const std::string hl = host.log(), gl = guest.log();
    ASSERT_TRUE(hosting) << hl;
    ASSERT_FALSE(hr.timed_out || gr.timed_out) << hl << gl;
    EXPECT_EQ(hr.status, 0) << hl;
    EXPECT_EQ(gr.status, 0) << gl;
    EXPECT_NE(hl.find("online: hosting on UDP port " + port), std::string::npos) << hl;
    EXPECT_NE(gl.find("online: joining 127.0.0.x, port " + port), std::string::npos) << gl;
    for (const std::string* log : {&hl, &gl})
        EXPECT_NE(log->find("online: the match begins"), std::string::npos) << *log;
    const size_t begun = hl.find("online: the match begins");
    const size_t ended = hl.find(alone, begun);
    ASSERT_NE(ended, std::string::npos) << hl;
    EXPECT_NE(hl.find("address-host-over-", ended), std::string::npos) << hl;
    // The typed address is kept for the next time.
    EXPECT_NE(zktest::read_text(guest.data + "/settings.ini").find("online_address = 127.0.0.1:" + port),
              std::string::npos);
}

// The host shows its room code while it waits; the guest starts once the
// host's log shows that picture, so each side's keys come while its state
// is known, and the guest's typing is what starts the match. The code page
// asks the lobby what the code is: no Rooms 2 room but one of the first
// kind, open, so it is joined as such. The match ends at the guest's field
// limit, past its last key.
TEST_F(OnlinePlay, ThroughTheRoomCodePage)
{
    host = Side(dir, "HOST", lobby_ini());
    guest = Side(dir, "GUEST", lobby_ini("online_name = GUEST\n"));
    // The host opens a room by the test hook and looks at its code on the online page.
    int h = 120;
    const std::string hk = to_online_page(h);
    // The guest: Online > Enter code, and the code typed; the sixth letter joins.
    int g = 60;
    std::string gk = to_online_page(g);
    press(gk, g, {"Right", "Right"}, 8);
    press(gk, g, {"Return"}, 20);
    for (char c : std::string("kxq4m7"))
        press(gk, g, {std::string(1, c).c_str()}, 6);
    const std::string variant = "code";
    std::future<apptest::Run> host_run = host.start({{"ZK4PLAY_HOST_CODE", "KXQ4M7"}, {"ZK4_STUN", stun->address()},
        {"ZK4PLAY_SIZE", kMenuWindow}, {"ZK4PLAY_KEYS", hk}, {"ZK4PLAY_SHOTS", shots({{h + 20, "host-code"}}, variant)}},
        "1000");
    const bool open = log_shows(host, {"online: room KXQ-4M7 open: waiting for a player", "(test) window saved at"});
    std::future<apptest::Run> guest_run = guest.start({{"ZK4_STUN", stun->address()}, {"ZK4PLAY_SIZE", kMenuWindow},
        {"ZK4PLAY_KEYS", gk}, {"ZK4PLAY_SHOTS", shots({{g - 14, "guest-typing"}, {g + 6, "guest-joining"}}, variant)}},
        "600");
    const apptest::Run hr = host_run.get();
    const apptest::Run gr = guest_run.get();
    const std::string hl = host.log(), gl = guest.log();
    zktest::write_text(ZK_BINARY_DIR "/tests/app/online_menus/code-host.log", hl);
    zktest::write_text(ZK_BINARY_DIR "/tests/app/online_menus/code-guest.log", gl);
    ASSERT_TRUE(open) << hl;
    ASSERT_FALSE(hr.timed_out || gr.timed_out) << hl << gl;
    EXPECT_EQ(hr.status, 0) << hl;
    EXPECT_EQ(gr.status, 0) << gl;
    for (const std::string* log : {&hl, &gl})
        EXPECT_NE(log->find("online: the match begins"), std::string::npos) << *log;
    // Looked up before it was joined: the lobby named the room's kind, then what it is.
    const size_t named = gl.find("online: Rooms 2: KXQ-4M7 is a room as before: joining it that way");
    EXPECT_NE(named, std::string::npos) << gl;
    EXPECT_NE(gl.find("online: found room KXQ-4M7 (HOST)", named), std::string::npos) << gl;
    bool asked = false;
    for (const zktest::Lobby::Received& r : lobby->received("/v1/peek"))
        asked = asked || r.body.find("KXQ4M7") != std::string::npos;
    EXPECT_TRUE(asked);
}

} // namespace
