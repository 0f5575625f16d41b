// Two boards playing the demo set, each through its own adapter, kept in step
// by a host and a guest session over a late, jittery link: both boot the
// game the same way in begin, roll back when the other side's input comes
// late, and every frame both sides hash agrees.
#include "board/board.h"
#include "board/media/bios_files.h"
#include "net/adapter/adapter.h"
#include "net/session.h"
#include "sh4rec/entry_seeds.h"
#include "sh4rec/rec.h"
#include "tests/firmware/demo/demo_layout.h"
#include "tests/net/net_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kFrames = 200;
// The game's program: where the cartridge image holds it and where the
// firmware copies it in system RAM.
constexpr uint32_t kProgramInRom = 0x1000;
constexpr uint32_t kProgramInRam = 0x100000;

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int k = 0; k < 4; ++k)
        v[at + k] = uint8_t(x >> (8 * k));
}

std::unique_ptr<orvex2::Board> demo_board(bool header_words = true)
{
    orvex2::BiosFiles files;
    EXPECT_TRUE(files.load(ZK_DEMO_SET)) << files.error;
    auto board = std::make_unique<orvex2::Board>(files.bios, files.secure, files.main_eeprom);
    EXPECT_TRUE(board->rom_board.load(ZK_DEMO_SET)) << board->rom_board.error;
    if (files.apply_region(board->rom_board.game_image))
        board->bios = files.bios;
    // The header words the adapter's boot wait reads: the first 256 bytes
    // of the program, which the firmware copies in its first fields.
    std::vector<uint8_t>& rom = board->rom_board.game_image;
    if (!header_words) {
        board->reset();
        return board;
    }
    put32(rom, 864, kProgramInRom);
    put32(rom, 868, kProgramInRam);
    put32(rom, 872, 256);
    board->reset();
    return board;
}

struct Side {
    std::unique_ptr<orvex2::Board> board = demo_board();
    zk4net::Adapter adapter{*board};
    std::unique_ptr<zknet::LagLink> lag;
    std::unique_ptr<zknet::Session> session;
    std::map<uint32_t, uint64_t> hashes;
};

TEST(TwoBoards, StayInStepThroughRollbacks)
{
    nettest::ManualClock clock;
    nettest::MemoryLink host_end, guest_end;
    nettest::connect(host_end, guest_end);
    Side host, guest;
    guest.adapter.is_host = 0;
    host.adapter.shape = 0;
    host.adapter.own_name = "HOST";
    guest.adapter.own_name = "GUEST";
    guest.adapter.shape = 1;

    zknet::Session::Config cfg;
    cfg.input_delay = 1;
    cfg.rollback_window = 4;
    cfg.hash_interval = 20;
    // Some three frames late, so most of the other side's inputs are guessed.
    host.lag = std::make_unique<zknet::LagLink>(&host_end, 45, 20, 0, 0, 0, 0, clock);
    guest.lag = std::make_unique<zknet::LagLink>(&guest_end, 45, 20, 0, 0, 0, 0, clock);
    guest.lag->rng = 777;

    std::vector<unsigned char> blob = zk4net::settings_blob(*host.board, host.adapter.shape, 0, 1, -1, 0, 0, 2);
    zknet::Session::Identity id = nettest::identity("HOST");
    id.settings_text = host.adapter.own_text();
    host.session = std::make_unique<zknet::Session>(host.lag.get(), &host.adapter, id, cfg, true, blob, clock);
    id.name = "GUEST";
    id.settings_text = guest.adapter.own_text();
    guest.session = std::make_unique<zknet::Session>(guest.lag.get(), &guest.adapter, id, cfg, false,
                                                     std::vector<unsigned char>(), clock);

    for (int t = 0; t < 4000 && (host.session->state == 0 || guest.session->state == 0); ++t) {
        clock.advance_ms(5);
        host.session->poll(clock.ms());
        guest.session->poll(clock.ms());
    }
    ASSERT_EQ(host.session->state, 1);
    ASSERT_EQ(guest.session->state, 1);
    // begin waited for the firmware to copy the program, on both boards alike.
    for (Side* s : {&host, &guest})
        EXPECT_EQ(std::memcmp(s->board->system_ram.data() + kProgramInRam,
                              s->board->rom_board.game_image.data() + kProgramInRom, 256),
                  0);
    EXPECT_EQ(host.adapter.shape_now, 1u) << "a host at 4:3 plays in the guest's shape";
    EXPECT_EQ(guest.adapter.shape_now, 1u);
    EXPECT_EQ(host.adapter.side_texts[1], guest.adapter.side_texts[1]);

    for (int guard = 0; guard < 4 * int(kFrames); ++guard) {
        if (host.session->frames_run >= kFrames && guest.session->frames_run >= kFrames)
            break;
        clock.advance_ms(cfg.frame_ms);
        host.session->poll(clock.ms());
        guest.session->poll(clock.ms());
        for (Side* s : {&host, &guest}) {
            zknet::Session& session = *s->session;
            ASSERT_EQ(session.state, 1) << session.events.back().text;
            if (session.frames_run < kFrames) {
                uint32_t frame = session.frames_run + uint32_t(cfg.input_delay);
                session.step(selftest::scripted_input(session.is_host ? 1 : 2, frame));
            }
            s->hashes.insert(session.own_hashes.begin(), session.own_hashes.end());
        }
    }
    ASSERT_GE(host.session->frames_run, kFrames);
    ASSERT_GE(guest.session->frames_run, kFrames);

    for (Side* s : {&host, &guest}) {
        EXPECT_GT(s->session->rollbacks, 10u);
        EXPECT_GT(s->session->frames_rerun, s->session->rollbacks);
    }
    size_t compared = 0;
    for (const auto& [frame, hash] : host.hashes) {
        auto it = guest.hashes.find(frame);
        if (it == guest.hashes.end())
            continue;
        EXPECT_EQ(hash, it->second) << "frame " << frame;
        ++compared;
    }
    EXPECT_GE(compared, 8u);
    // The game ran, and both players' squares moved with their inputs, so
    // a guess that was not taken back would have shown in the hashes.
    EXPECT_GT(host.board->ta.frames, 100u);
    uint32_t start1 = DEMO_PLAYER1_X | DEMO_PLAYER_Y << 16, start2 = DEMO_PLAYER2_X | DEMO_PLAYER_Y << 16;
    uint32_t p1, p2;
    std::memcpy(&p1, host.board->system_ram.data() + DEMO_PLAYER1, 4);
    std::memcpy(&p2, host.board->system_ram.data() + DEMO_PLAYER2, 4);
    EXPECT_NE(p1, start1);
    EXPECT_NE(p2, start2);
}

// A board that runs compiled as the shell's does: the version's seeds with
// the game's entry added. The set's own header words end begin's boot wait
// before the game has jumped to its entry.
struct Compiled {
    std::unique_ptr<orvex2::Board> board = demo_board(false);
    std::vector<uint32_t> seed_addresses;
    sh4rec::Seeds seeds = sh4rec::with_entry(sh4rec::Seeds{}, board->entry_word(), seed_addresses);
    std::unique_ptr<sh4rec::Rec> rec = sh4rec::make(&seeds);
    zk4net::Adapter adapter{*board};

    Compiled()
    {
        rec->entry_word = board->entry_word();
        board->cpu.rec = rec.get();
    }
    void run(uint32_t from, uint32_t to)
    {
        for (uint32_t f = from; f < to; ++f) {
            const unsigned short inputs[2] = {static_cast<unsigned short>(f / 16 % 4 << 1),
                                              static_cast<unsigned short>(f / 24 % 3 << 3)};
            adapter.advance(inputs, false);
        }
    }
};

// A watcher who comes late loads the host's state of the running match, a
// state that never passes the game's entry again: from it the watcher must
// still build and run compiled code, and reach the host's states.
TEST(TwoBoards, AWatcherFromTheHostsStateRunsCompiledInStep)
{
    constexpr uint32_t kSnapAt = 150, kWatched = 150;
    Compiled host, watcher;
    std::vector<unsigned char> blob = zk4net::settings_blob(*host.board, 0, 0, 1, -1, 0, 0, 2);
    ASSERT_TRUE(host.adapter.begin(blob));
    host.run(0, kSnapAt);
    std::vector<unsigned char> snap;
    host.adapter.save(snap);

    watcher.adapter.snap_loaded = [&] { watcher.rec->entry_passed(); };
    ASSERT_TRUE(watcher.adapter.begin(blob));
    ASSERT_TRUE(watcher.adapter.load_snap(snap, {}, kSnapAt));
    const uint64_t native_before = watcher.rec->native_instructions;
    watcher.run(kSnapAt, kSnapAt + kWatched);
    host.run(kSnapAt, kSnapAt + kWatched);

    EXPECT_GE(watcher.rec->builds, 1u);
    EXPECT_GT(watcher.rec->native_instructions, native_before) << "compiled code ran after the load";
    std::vector<unsigned char> seen, played;
    watcher.adapter.save(seen);
    host.adapter.save(played);
    ASSERT_EQ(seen.size(), played.size());
    const size_t from = watcher.adapter.hash_from();
    EXPECT_TRUE(std::equal(seen.begin() + long(from), seen.end(), played.begin() + long(from)));
}

} // namespace
