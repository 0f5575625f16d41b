// The shell's online duties: the client's start, the callbacks handed to the
// game adapter, the local player's record, the test entries, the driving of
// the match's frames from the main loop and the stop at quit.
#include "app/shell.h"

#include "customise/ranks.h"
#include "net/state_hash.h"
#include "settings/build_info.h"
#include "settings/name_filters.h"
#include "ui/tr.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Bit 8 of the match's input word. online_fields() shifts the cabinet word right by 7, so this is
// cabinet bit 15.
constexpr std::uint16_t START_BIT = 0x100;
// The cabinet word's bits as the main loop builds them.
constexpr std::uint32_t SERVICE = 1u << 14;
// After the same shift by 7 these land on bits 6, 5, 4 and 3 of the match's input word.
constexpr std::uint32_t UP = 1u << 13, DOWN = 1u << 12, LEFT = 1u << 11, RIGHT = 1u << 10;

} // namespace

OnlineGameHooks::OnlineGameHooks(GameHookState& state, zk4net::Adapter& adapter) : state_(state), adapter_(adapter)
{
    // Until a fighter's first renewal, the counts are measured against a new card's entry.
    baseline_.fill(orvex2::kNewCardEntry);
}

// Runs at the end of a field, from the board's field hook. It publishes the phase, tallies results
// and queues outcomes and title updates for others to take, each under its own lock.
void OnlineGameHooks::run(orvex2::Board& board)
{
    // These three stores stand before the replay return, so a replayed field renews them too.
    state_.mode_in_use.store(int(adapter_.shape_now));
    static const float ratios[4] = {4.0f / 3.0f, 1.6f, 16.0f / 9.0f, 64.0f / 27.0f};
    // Shape numbers above 3 are read as 3, which keeps the index inside the table.
    state_.picture_ratio.store(ratios[std::min<uint32_t>(adapter_.shape_now, 3)]);
    state_.aspect_patched.store(adapter_.frame_hooks());
    // A field run again after a rollback has been through here before; going on would put it
    // through the tracker and the tallies a second time.
    if (state_.replaying.load())
        return;

    orvex2::GamePhase phase;
    // A failed read publishes a default phase, not whatever was partly filled in.
    if (!orvex2::read_game_phase(board, phase))
        phase = orvex2::GamePhase{};
    orvex2::GameState game;
    const bool read = orvex2::read_game_state(board, game);
    const int local = adapter_.is_host ? 0 : 1;
    std::vector<VersusResult> held;
    {
        std::lock_guard<std::mutex> lock(state_.phase_lock);
        // The exchange takes the request and clears it in one step, so one request gives one
        // reset. The tracker and baselines are touched only by the hook, which is why keep_saves
        // raises a flag instead of clearing them itself.
        if (state_.tracker_reset.exchange(false)) {
            tracker_ = VersusTracker{};
            baseline_.fill(orvex2::kNewCardEntry);
            last_fighter_ = -1;
        }
        if (read && track_versus_results(tracker_, game, results_))
            for (const VersusResult& r : results_) {
                // win_counts has 16 fighters a side, so any other number must be dropped before it
                // is used as an index.
                if (r.fighter < 0 || r.fighter > 15)
                    continue;
                // The last index is 0 for a win and 1 for a loss: fighter 5 losing on side 1
                // raises win_counts[1][5][1].
                ++state_.win_counts[r.side & 1][r.fighter][r.won ? 0 : 1];
                // Both sides are tallied, but only the local side's results go on. They wait in
                // `held` so that results_lock is taken after phase_lock is released, never inside
                // it.
                if (r.side == local)
                    held.push_back(r);
            }
        state_.game_phase = phase;
    }
    // A match counts for the ranks when the cards say so.
    if (adapter_.frame <= 1)
        counts_latch_ = false;
    const bool counts = adapter_.match_mode > 1 || counts_latch_;
    if (!held.empty()) {
        counts_latch_ = false;
        std::lock_guard<std::mutex> lock(state_.results_lock);
        for (VersusResult r : held) {
            r.ranked = counts;
            VersusOutcome out;
            out.result = r;
            // The textures are read from the board now, because it will have moved on by the time
            // the queued outcome is taken.
            for (int part = 0; part < 4; ++part)
                out.items[part] = orvex2::fighter_part_textures(board, r.fighter, part);
            out.profile = state_.online_match_profile.load();
            state_.versus_outcomes.push_back(std::move(out));
        }
    }
    // The game's title counts written back to this side's card: what the
    // match added, as increments over what it began with.
    const orvex2::Zk4Player& card = adapter_.side_cards[local];
    // `renewed` is not cleared here, so the same entry is met again on later fields. Comparing the
    // fighter and the whole block with the last one handled queues it once.
    if (adapter_.cards_live && card.renewed && card.renewed_fighter >= 0 && card.renewed_fighter < 16 &&
        !(card.renewed_fighter == last_fighter_ && card.renewed_entry == last_block_)) {
        last_fighter_ = card.renewed_fighter;
        last_block_ = card.renewed_entry;
        TitleBlock& base = baseline_[size_t(card.renewed_fighter)];
        TitleBlock update = card.renewed_entry;
        // The block holds 24 counts of two bytes each, low byte first, in bytes 12 to 59. If even
        // one is below its baseline, nothing is subtracted and the block goes on as read.
        bool growing = true;
        for (size_t k = 0; k < 24; ++k) {
            const unsigned now = update[12 + 2 * k] | update[13 + 2 * k] << 8;
            const unsigned before = base[12 + 2 * k] | base[13 + 2 * k] << 8;
            growing = growing && now >= before;
        }
        if (growing)
            for (size_t k = 0; k < 24; ++k) {
                // With 0x00FF before and 0x0102 now the difference is 3, stored as bytes 03 00.
                // Subtracting byte by byte would lose the borrow.
                const unsigned now = update[12 + 2 * k] | update[13 + 2 * k] << 8;
                const unsigned before = base[12 + 2 * k] | base[13 + 2 * k] << 8;
                update[12 + 2 * k] = std::uint8_t(now - before);
                update[13 + 2 * k] = std::uint8_t((now - before) >> 8);
            }
        // The baseline moves to the full entry, not the difference, so counts of 10, 12 and 15 in
        // turn give steps of 2 and 3.
        base = card.renewed_entry;
        std::lock_guard<std::mutex> lock(state_.cards_lock);
        state_.title_updates.push_back(
            TitleUpdate{0, card.renewed_fighter, update, true, state_.online_match_profile.load()});
    }
}

FrameHashes::FrameHashes(const char* path)
{
    // A null or empty path leaves `file` null, which turns the other methods into no-ops. Opening
    // for writing empties an existing file.
    if (path && *path)
        file = std::fopen(path, "we");
}

FrameHashes::~FrameHashes()
{
    if (file)
        std::fclose(file);
}

// Keeps one hash per frame in `pending`. A frame run again after a rollback overwrites its earlier
// hash, so the last run is the one settle() writes.
void FrameHashes::ran(uint32_t frame, orvex2::Board& board)
{
    if (!file)
        return;
    // The registers and system RAM: where the game keeps what it plays.
    const sh4::Cpu& cpu = board.cpu;
    const auto* regs = reinterpret_cast<const unsigned char*>(&cpu.r);
    // The range runs from `r` up to but not including `sq`, so it depends on the member order of
    // sh4::Cpu. Moving a member into or out of it changes the hashes.
    const size_t reg_bytes = size_t(reinterpret_cast<const unsigned char*>(&cpu.sq) - regs);
    uint64_t h = zknet::state_hash(regs, reg_bytes);
    // Multiplying one side before the XOR keeps two equal hashes from cancelling to zero.
    h ^= zknet::state_hash(board.system_ram.data(), board.system_ram.size()) * 0x100000001b3ull;
    pending[frame] = h;
}

// Writes the frames below `final_frames` in order, once they can no longer change. With `written`
// at 3 and a bound of 6 it writes frames 3, 4 and 5; a bound at or below `written` adds nothing.
void FrameHashes::settle(uint32_t final_frames)
{
    if (!file)
        return;
    while (written < final_frames) {
        auto it = pending.find(written);
        // A frame that was never hashed gets no line, but `written` still passes it, so a gap
        // can't hold up later frames.
        if (it != pending.end())
            std::fprintf(file, "%u %016llx\n", written, static_cast<unsigned long long>(it->second));
        // Erasing everything up to this frame also drops entries stored late for frames already
        // passed.
        pending.erase(pending.begin(), pending.upper_bound(written));
        ++written;
    }
    std::fflush(file);
}

void FrameHashes::match_begins()
{
    // The first match only raises the count; the second closes the file. Frame numbers from two
    // matches therefore never mix in one log.
    if (file && ++matches > 1) {
        std::fclose(file);
        file = nullptr;
        pending.clear();
    }
}

// Each member is built on a reference to an earlier one. Members are initialised in the order the
// class declares them, so the adapter must stay declared ahead of the others.
ShellOnline::ShellOnline(orvex2::Board& board, GameHookState& hook_state)
    : adapter(board), side(adapter, board), client(side), hooks(hook_state, adapter)
{
}

// Builds the online objects and wires the adapter's callbacks. The callbacks capture `this`, so
// the Shell must stay in place for as long as the adapter can call them.
void Shell::start_online()
{
    online = std::make_unique<ShellOnline>(*board, hook_state);
    Online& client = online->client;
    if (const char* stun = std::getenv("ZK4_STUN"); stun && *stun)
        client.stun_name = stun;
    {
        auto rooms2 = std::make_unique<online::Room2Client>(client);
        rooms2->file = data_folder.empty() ? std::string() : data_folder + "/room2.txt";
        rooms2->build_text = build_info::kVersion;
        if (const char* v = std::getenv("ZK4PLAY_ROOM2_READY"))
            rooms2->test_ready_action = v;
        if (const char* v = std::getenv("ZK4PLAY_ROOM2_REGATHER_S"))
            rooms2->regather_ms = std::max(std::atof(v), 5.0) * 1000;
        if (const char* v = std::getenv("ZK4_ROOM2_PICK"))
            rooms2->pick_list = online::room2_pick_list(v);
        rooms2->select_log = std::getenv("ZK4_TEST_SEL_LOG") != nullptr;
        // The client owns the room client; this plain pointer is taken before the move and is good
        // only while the client keeps it.
        online->rooms2 = rooms2.get();
        client.rooms2 = std::move(rooms2);
    }
    zk4net::Adapter& a = online->adapter;

    // Hands the emulation thread's board to the main thread for a match.
    auto pause = [this] {
        // The wait comes before the flag, so the board is marked as held only when the emulation
        // thread has stopped using it.
        gate.wait_emulation_paused();
        online->emulation_held = true;
    };
    online->side.pause_emulation = pause;
    a.pause_emulation = pause;
    a.rebuild_code = [this] { recompiler.replace(*board); };
    a.snap_loaded = [this] { recompiler.entry_passed(); };
    // Pumping gathers window events during a long wait without handling them here; they stay
    // queued for the main loop.
    a.keep_alive = [] { SDL_PumpEvents(); };
    // The match's board begins: the player's own saves are kept aside, the
    // pictures of before go, the picture takes the match's shape.
    a.keep_saves = [this] {
        set_saves_aside();
        online->hashes.match_begins();
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.boot_unseen.store(false);
            gate.generation.fetch_add(1);
            // Waiting pictures go back to the free list before the queue is cleared; otherwise
            // those frames could not be used again.
            for (QueuedFrame* f : gate.frames.waiting)
                gate.frames.free_list.push_back(f);
            gate.frames.waiting.clear();
        }
        if (presentation)
            presentation->withdrawn = true;
        // The wide mode is the adapter's shape for this match, and it must be set before the
        // picture shape is worked out from it.
        picture.game_wide_mode = online->adapter.shape;
        picture.picture_shape.store(picture_shape_for(settings.shape, picture.game_wide_mode, picture.window_shape,
                                                      picture.window_ratio.load()));
        input.test_pulse = 0;
        input.service_pulse = 0;
        {
            // The hook raises these counts under the same lock.
            std::lock_guard<std::mutex> lock(hook_state.phase_lock);
            std::memset(hook_state.win_counts, 0, sizeof hook_state.win_counts);
        }
        hook_state.tracker_reset.store(true);
        online_match = true;
    };
    // One field on the main thread; a field run again after a rollback is
    // neither heard nor counted.
    a.run_field = [this](bool again) {
        gate.online_field_running.exchange(again);
        if (again)
            gate.online_field_ran.store(true);
        // Set before the processor runs, because the hook reads it at the end of the field to tell
        // a replay from a first run.
        hook_state.replaying.store(again);
        board->field_hook = [this] {
            online->hooks.run(*board);
            gate.field_done = true;
        };
        gate.field_done = false;
        // One call to run() need not reach the end of a field, so it is repeated until the hook
        // sets `field_done`.
        while (!gate.field_done)
            board->cpu.run();
        gate.online_field_running.store(false);
        if (again) {
            audio.samples.clear();
            return;
        }
        // A watcher racing to the live edge isn't heard.
        if (!online->side.mute)
            audio.feed();
        // Cleared whether or not it was fed, so a muted watcher's sound doesn't pile up and play
        // later.
        audio.samples.clear();
        long long fields;
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            ++gate.fields_run;
            gate.published_field.store(gate.fields_run);
            if (gate.fields_run % 600 == 0)
                stats_line(*emu);
            fields = gate.fields_run;
        }
        // The emulation thread, which tells of the builds in play, is held
        // while a match or a watched match runs here.
        recompiler.report(fields);
    };
    // A watcher's frames run unseen while it catches up are not written:
    // hashing every one of them would hold the catching up back.
    if (online->hashes.on())
        online->side.after_frame = [this](uint32_t frame) {
            if (online->client.phase == 4 && hook_state.replaying.load())
                return;
            // The number passed in is one past the frame that has just run: 1 files the hash under
            // frame 0.
            online->hashes.ran(frame - 1, *board);
        };

    // The environment wins over the command line. With hosting asked for and no port given, the
    // saved port is used; an empty string means no hosting.
    online->test_host_port = env("ZK4PLAY_HOST").value_or(
        options.host ? std::to_string(options.port ? options.port : settings.online_settings.port) : "");
    online->test_join = env("ZK4PLAY_JOIN").value_or(options.join_address);
    online->test_random = env("ZK4PLAY_RANDOM").has_value();
    online->test_host_code = std::getenv("ZK4PLAY_HOST_CODE");
    online->test_join_code = std::getenv("ZK4PLAY_JOIN_CODE");
    online->test_watch_code = std::getenv("ZK4PLAY_WATCH_CODE");
}

int fill_local_player(zk4net::Adapter& a, Online& client, bool& identity_filled, const LocalPlayerSources& from)
{
    const Settings& settings = from.settings;
    // The setting counts from 1, with 0 or less meaning the fitted shape: 2 gives shape 1, and 9
    // is held to 3.
    a.shape = settings.shape > 0 ? std::min(settings.shape - 1, 3) : std::clamp(from.fitted_shape, 0, 3);
    a.boss_sides = settings.cheat_ferrith;
    a.red_face = settings.red_face ? 1 : 0;
    a.card_text_on = settings.card_text != 0;
    a.card_text_value = settings.card_text;
    // A negative `online_profile` falls back to the side's own profile, and a negative one there
    // to profile 0. So -1 with side profile 2 gives 2.
    const int p = std::min(settings.online_profile >= 0 ? settings.online_profile : std::max(from.side_profile, 0), 3);
    const Profile& profile = from.profiles.profiles[p];
    const auto& fighters = from.progress[static_cast<size_t>(p)];
    for (int f = 0; f < 16; ++f) {
        const orvex2::Zk4Look& look = profile.looks[f][std::min<int>(profile.active[f], 5)].look;
        const FighterProgress& fp = fighters[static_cast<size_t>(f)];
        a.own_looks[f] = settings.all_items ? look : unlocked_look(fp, look);
        // Fighter 13's record is never sent.
        a.own_ranks[f] = f == 13 ? zk4net::FighterRecord{-1, 0, 0}
                                 : zk4net::FighterRecord{rank_level(fp.rank_points), fp.wins, fp.losses};
    }
    a.own_name = profile.name;
    client.default_name = profile.name;
    {
        std::lock_guard<std::mutex> lock(from.cards_lock);
        a.own_card = profile_card(profile, p, fighters, settings, settings.online_profile < 0 && settings.no_card_p1);
    }
    // Looks, ranks and card are renewed on every call, but the identity is filled only on the
    // first.
    if (!identity_filled) {
        identity_filled = true;
        zknet::Session::Identity& id = client.identity;
        id.game_id = from.game_id;
        id.version = kOnlineVersion;
        id.rom_check = from.rom_hash;
        id.name.clear();
        id.settings_text.clear();
        client.game_title = from.title;
    }
    return p;
}

void Shell::fill_local_player()
{
    // The leading :: is needed: inside this member the plain name would find the member itself and
    // hide the free function.
    const int p = ::fill_local_player(online->adapter, online->client, online->identity_filled,
        LocalPlayerSources{settings, profiles, progress, profiles.side_profile[0], picture.picture_shape.load(),
                           hook_state.cards_lock, version->set, version->title, rom_hash});
    // The hook stamps this number on outcomes and title updates, so they are credited to the
    // profile the match is played with.
    hook_state.online_match_profile.store(p);
}

void Shell::online_test_entry()
{
    // The entries are tried on this one turn only, and the first that matches in the chain below
    // is taken.
    if (turn_number != 60)
        return;
    ShellOnline& o = *online;
    OnlineSettings& s = settings.online_settings;
    // The player's data goes in before any connection call. A name from the environment replaces
    // the saved one; "TEST" stands in only when neither exists.
    auto name_it = [&] {
        fill_local_player();
        const char* name = std::getenv("ZK4PLAY_NAME");
        if (name)
            s.name = online_menu::player_name_filter(name);
        else if (s.name.empty())
            s.name = "TEST";
    };
    // `why` must stay a reference: callers pass it beside the call that fills it, and it is read
    // here after that call has returned.
    auto said = [](const char* what, bool ok, const tr::line& why) {
        std::fprintf(stderr, "online: (test) %s%s\n", what, ok ? "" : (": " + tr::render_english(why)).c_str());
    };
    tr::line why;
    if (!o.test_host_port.empty() || !o.test_join.empty()) {
        name_it();
        if (!o.test_host_port.empty()) {
            s.port = std::atoi(o.test_host_port.c_str());
            said("hosting", o.client.host_by_address(s, why), why);
        } else {
            s.address = online_menu::address_filter(o.test_join);
            said("joining", o.client.join_by_address(s, why), why);
        }
    } else if (o.test_random) {
        name_it();
        if (std::getenv("ZK4PLAY_HOST_PUBLIC"))
            s.room_listed = 2;
        said("quick match", o.client.find_random(s, why), why);
    } else if (std::getenv("ZK4PLAY_ROOM2_CREATE") || std::getenv("ZK4PLAY_ROOM2_ENTER")) {
        name_it();
        if (std::getenv("ZK4PLAY_HOST_PUBLIC"))
            s.room_listed = 2;
        if (std::getenv("ZK4PLAY_ROOM2_RULE_CHANGE"))
            s.room_rules.change = true;
        if (const char* code = std::getenv("ZK4PLAY_ROOM2_ENTER"))
            said("entering the room", o.rooms2->enter(s, code, why, false), why);
        else
            said("creating a room", o.rooms2->create(s, why), why);
    } else if (o.test_host_code || o.test_join_code) {
        // Rooms with a code, hosted or joined by the test.
        name_it();
        if (o.test_host_code)
            said("hosting a room", o.client.host_with_code(s, why, o.test_host_code), why);
        else
            said("joining a room", o.client.join_with_code(s, o.test_join_code, why, false), why);
    } else if (o.test_watch_code) {
        name_it();
        said("watching", o.client.watch_by_code(s, o.test_watch_code, why), why);
    }
}

void Shell::online_turn()
{
    online_test_entry();
    // The sign is tested first, since a negative number cast to unsigned would become a huge turn
    // number.
    if (online->room2_behaviour.leave_at >= 0 && turn_number == std::uint64_t(online->room2_behaviour.leave_at) &&
        online->rooms2->in_room()) {
        std::fprintf(stderr, "online: (test) Leave room\n");
        online->rooms2->leave();
    }
    if (online->room2_behaviour.watch_room && turn_number % 60 == 0) {
        online::Room2* room = online->rooms2->room();
        if (room && room->phase == "PLAYING" && online->client.phase != 4) {
            std::fprintf(stderr, "online: (test) Watch\n");
            room->want_watch = true;
            room->watch_not_before = 0;
            online->rooms2->apply();
            // Cleared only once the watch has been asked for, so until then the room is looked at
            // again every 60 turns.
            online->room2_behaviour.watch_room = false;
        }
    }
    online_overlay();
}

// Runs up to `due` fields and returns how many were really run, which is fewer when the match ends
// or the client can't step yet.
int Shell::online_fields(int due)
{
    Online& client = online->client;
    int steps = 0;
    while (steps < due && (online_match || client.phase == 4)) {
        client.poll(static_cast<double>(sdl3::get_ticks_ns()) / 1e6);
        std::uint32_t word = inputs[0].load() | inputs[1].load();
        // Bit 14 would land on bit 7 and pass the nine-bit mask below, so it has to go before the
        // shift.
        word &= ~SERVICE;
        // Opposite directions held together cancel to neither, which can happen when two devices
        // are joined into one word.
        if ((word & LEFT) && (word & RIGHT))
            word &= ~(LEFT | RIGHT);
        if ((word & UP) && (word & DOWN))
            word &= ~(UP | DOWN);
        // An open menu sends no buttons, yet the match goes on stepping. Otherwise cabinet bits 7
        // to 15 become bits 0 to 8, so UP, 0x2000, becomes 0x40.
        std::uint16_t value = menu && menu->is_open ? 0 : std::uint16_t((word >> 7) & 0x1FF);
        value |= online->carried_start;
        bool away = false;
        {
            const online::Room2* room = online->rooms2->room();
            Room2Behaviour::At at{room != nullptr, room && room->session_set, client.phase == 4,
                                  std::uint64_t(sdl3::get_ticks_ns() / 1000000), std::uint64_t(gate.fields_run)};
            value = online->room2_behaviour.input(value, at, [&] { return client.track_start(); }, away);
        }
        if (!client.step(value)) {
            // No field took this input, so a Start press is kept for the next try and a short tap
            // isn't lost. It is dropped when the behaviour reports being away.
            online->carried_start = away ? 0 : value & START_BIT;
            break;
        }
        // Once a step has accepted the word, the kept press is spent and must not repeat.
        online->carried_start = 0;
        ++steps;
        if (online->hashes.on() && client.session)
            online->hashes.settle(std::min<std::uint32_t>(
                {client.session->frames_run, std::uint32_t(client.session->remote_inputs.size()),
                 client.session->first_mispredicted}));
        else if (online->hashes.on() && client.phase == 4)
            online->hashes.settle(client.watched_frames());
        if (options.field_limit > 0 && gate.fields_run >= options.field_limit)
            running = false;
    }
    return steps;
}

void Shell::online_at_quit()
{
    if (!online)
        return;
    if (online->client.phase != 0 || online->client.session || online->client.lobby) {
        online->client.stop_all();
        std::fprintf(stderr, "quitting: online stopped\n");
    }
    // Gives the last requests up to 15 waits of 20 ms, 300 ms in all, to finish by themselves
    // before the stop flags are raised.
    for (int i = 0; i < 15 && last_requests_in_flight.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    last_requests_stop.store(true);
    zknet::http::quitting.store(true);
    int left = 0;
    // After the flags, at most 120 waits of 10 ms, so a request that never returns holds up
    // quitting by about 1.2 seconds and no more.
    for (int i = 0; i < 120 && (left = zknet::http::in_flight.load()) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::fprintf(stderr, "quitting: the lobby's requests let go (%d still on their way)\n", zknet::http::in_flight.load());
}
