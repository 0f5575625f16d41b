// The preview's walk: boot once, then drive the game to a fight that shows
// the requested look by the shortest known way, and keep it playing.
#include "board/save_state.h"
#include "customise/preview/preview_impl.h"
#include "game/edition.h"
#include "game/game_ram.h"
#include "game/recolour.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace zk4preview {

namespace {

// The players' input words as the JVS board reads them.
constexpr uint32_t kUp = 0x2000;
constexpr uint32_t kRight = 0x400;
constexpr uint32_t kPunch = 0x200;
constexpr uint32_t kStart = 0x8000;
constexpr uint32_t kCoin = 0x80000;

constexpr int kFight = 9;
constexpr size_t kMaxDifference = 262144;
constexpr size_t kMaxSynthesised = 65536;
constexpr int64_t kLateLimit = 100000000;  // 100 ms behind: start the clock again

using orvex2::Zk4Look;

// The look with its colours set aside: what a difference of the loading
// period can change without walking again.
Zk4Look without_colours(Zk4Look look)
{
    for (int j = 0; j < 4; ++j) {
        look.colours[j] = 0;
        look.rgb[j] = 0;
    }
    // Having an own colour counts as hair 1, so two own colours, or hair 1 and an own colour,
    // compare equal. Going from hair 0 to an own colour still compares as different and is walked
    // again.
    if (look.hair_rgb)
        look.hair = 1;
    if (look.eye_rgb)
        look.eyes = 1;
    look.hair_rgb = 0;
    look.eye_rgb = 0;
    return look;
}

bool slot_used(const Zk4Look& look, int j) { return look.colours[j] != 0 || look.rgb[j] != 0; }

// Distinct for each slot as long as costume is 0 or 1 and j is 0 to 3: fighter 2, costume 1, slot
// 3 gives (1 + 4) x 4 + 3 = 23.
int32_t slot_key(int fighter, int costume, int j) { return (costume + 2 * fighter) * 4 + j; }

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

// Makes a loading state without walking to it: bytes of the live select screen that differ from
// the recorded select screen are carried into a copy of the recorded loading state. On false,
// `result` may be half patched and must not be used.
bool Preview::Impl::ShortWay::apply(const ShortWay& record, const std::vector<uint8_t>& live,
                                    std::vector<uint8_t>& result)
{
    constexpr size_t at = orvex2::save_state::kSystemRamAt;
    const std::vector<uint8_t>& select = record.select_ram;
    // Equal sizes here keep every offset below, with the system memory's place in the state added,
    // inside both buffers.
    if (live.size() != select.size() || record.loading.size() < live.size() + at)
        return false;
    result = record.loading;
    size_t changed = 0;
    for (size_t page = 0; page < live.size(); page += orvex2::kPageSize) {
        size_t end = std::min(page + orvex2::kPageSize, live.size());
        if (std::memcmp(live.data() + page, select.data() + page, end - page) == 0)
            continue;
        for (size_t o = page; o < end; ++o) {
            if (live[o] == select[o])
                continue;
            // The loading state must still hold what the select screen held
            // there, or the game moved the byte on its own way.
            if (record.loading[o + at] != select[o] || ++changed > kMaxSynthesised)
                return false;
            result[o + at] = live[o];
        }
    }
    return true;
}

// Gathers the changed bytes as runs, with their contents back to back in `bytes`. Changes at
// offsets 10, 11 and 12 make one run of length 3. A run ends at a page's end, so a change across
// the border makes two. The runs carry no place into `bytes`, so apply_difference has to go
// through them in this same order.
void Preview::Impl::Difference::collect(const uint8_t* live, const uint8_t* saved, size_t size, uint8_t kind)
{
    for (size_t page = 0; page < size; page += orvex2::kPageSize) {
        size_t end = std::min(page + orvex2::kPageSize, size);
        if (std::memcmp(live + page, saved + page, end - page) == 0)
            continue;
        for (size_t o = page; o < end;) {
            if (live[o] == saved[o]) {
                ++o;
                continue;
            }
            size_t from = o;
            while (o < end && live[o] != saved[o])
                ++o;
            runs.push_back({kind, static_cast<uint32_t>(from), static_cast<uint32_t>(o - from)});
            bytes.insert(bytes.end(), live + from, live + o);
        }
    }
}

void Preview::Impl::apply_difference(const Difference& difference)
{
    orvex2::Board& b = *board;
    size_t at = 0;
    for (const Run& run : difference.runs) {
        std::vector<uint8_t>& region = run.kind == 0 ? b.video_ram : b.quarn_ram;
        // The sum is taken in 64 bits so that a large offset plus length can't wrap round and pass
        // the test.
        if (uint64_t{run.offset} + run.length <= region.size()) {
            std::memcpy(region.data() + run.offset, difference.bytes.data() + at, run.length);
            // Marked as a board write would mark them, for the next
            // incremental save and the frame hand-over.
            for (uint32_t page = run.offset >> 12; page <= (run.offset + run.length - 1) >> 12; ++page) {
                // A run at 0xFFE of length 4 ends at 0x1001 and so marks pages 0 and 1. collect
                // makes no empty runs, so length - 1 can't wrap below zero.
                if (run.kind == 0) {
                    b.vram_page_marks[page] = b.vram_generation;
                    b.page_generations.video[page] = b.generation;
                } else {
                    b.page_generations.quarn[page] = b.generation;
                }
            }
        }
        // Moves on even past a run that was not copied, or all later runs would take the wrong
        // bytes.
        at += run.length;
    }
}

// Holds both input words for one whole field. The loop ends only when field_done is set while the
// CPU runs, so stop and new requests are noticed between fields, not inside one.
void Preview::Impl::run_field(uint32_t input0, uint32_t input1)
{
    board->lurrow.input[0] = input0;
    board->lurrow.input[1] = input1;
    field_done = false;
    while (!field_done)
        board->cpu.run();
}

void Preview::Impl::save(std::vector<uint8_t>& state) { board->save_state(state); }

// `field` must be the counter's value when the state was saved: the walk times its inputs and
// limits by field_counter, so it has to go back together with the board.
void Preview::Impl::restore(const std::vector<uint8_t>& state, uint32_t field)
{
    if (!board->load_state(state.data(), state.size()))
        std::fprintf(stderr, "preview: a saved state of its own did not load\n");
    field_counter = field;
}

// Only looks, and leaves taken_number alone: run() takes the request, and its wait then passes at
// once. Stop wins when both are pending.
bool Preview::Impl::check_request(Outcome& outcome)
{
    std::lock_guard lock(mutex);
    if (stop) {
        outcome = Outcome::stop;
        return true;
    }
    if (request_number != taken_number) {
        outcome = Outcome::new_request;
        return true;
    }
    return false;
}

void Preview::Impl::recolour() { orvex2::recolour_textures(*board, looks.data(), nullptr, false); }

// A negative walk_stage leaves the stage to the game, and so does an edition without a stage
// address.
void Preview::Impl::write_stage()
{
    if (walk_stage >= 0 && addresses.stage)
        orvex2::game_ram::write32(*board, addresses.stage, static_cast<uint32_t>(walk_stage));
}

// Entries are 12 bytes apart and the fighter is byte 1 of each, so cursor 2 writes at offset 25 of
// the table.
void Preview::Impl::write_select_fighter()
{
    uint8_t cursor = orvex2::game_ram::read8(*board, addresses.cursor);
    orvex2::game_ram::write8(*board, addresses.select_table + 12u * cursor + 1, static_cast<uint8_t>(walk_fighter));
}

// Plays the loading period again with one look. The board must stand at loading_start, and
// loading_length must already be measured. The looks are swapped for the replay and put back after
// it, so the caller's set is unchanged.
void Preview::Impl::run_loading(const Zk4Look& look)
{
    std::array<Zk4Look, 16> saved = looks;
    looks.fill(Zk4Look{});
    if (walk_fighter >= 0 && walk_fighter <= 15)
        looks[walk_fighter] = look;
    for (uint32_t k = 0; k < loading_length; ++k) {
        recolour();
        write_stage();
        run_field(0, 0);
    }
    looks = saved;
}

// Plays fixed inputs at fixed fields, counted from the edition's boot_extra, up to field e + 930.
// Returns false only when stop was asked for, and then boot_state is not saved.
bool Preview::Impl::boot()
{
    const uint32_t e = edition.boot_extra;
    while (field_counter < e + 930) {
        {
            std::lock_guard lock(mutex);
            if (stop)
                return false;
        }
        uint32_t in = 0;
        if (field_counter >= e) {
            uint32_t w = field_counter - e;
            if (w >= 700 && w <= 705)
                in = kCoin;
            else if (w >= 800 && w <= 806)
                in = kStart;
            else if (w >= 900 && w <= 903)
                in = kRight;
            else if (w >= 912 && w <= 915)
                in = kUp;
        }
        run_field(in, 0);
    }
    // The long walk and the short way both restore this state as field e + 930, so it has to be
    // there before the first serve().
    save(boot_state);
    return true;
}

void Preview::Impl::run()
{
    if (!boot())
        return;
    for (;;) {
        {
            std::unique_lock lock(mutex);
            // The condition is tested before sleeping, so a request that came in while the last
            // one was served is not missed.
            wake.wait(lock, [&] { return stop || request_number != taken_number; });
            if (stop)
                return;
            // Copied under the lock, so the walk works on one fixed request while the shared
            // fields may change. Requests that pile up are taken as one: only the newest is
            // walked.
            walk_fighter = fighter;
            walk_costume = costume;
            walk_look = look;
            walk_stage = stage;
            walk_model = look.zk1;
            taken_number = request_number;
            result = Picture{};
        }
        handle.state = kWorking;
        // After a new request the wait above passes at once. After giving up it sleeps until
        // another request comes.
        if (serve() == Outcome::stop)
            return;
    }
}

// Learns the short way from two long walks of one costume. The first leaves a recording. A later
// one with another fighter and the same model is the trial: the state made from the recording must
// equal the one really reached. A match makes the record valid, and a mismatch rules it out for
// good.
void Preview::Impl::short_way_bookkeeping(ShortWay& r)
{
    // scratch_ram has the full size only after a long walk took it at the select screen, so other
    // walks leave here.
    if (r.valid || r.failed || scratch_ram.size() != board->system_ram.size())
        return;
    if (r.fighter < 0) {
        r.loading = loading_state;
        r.select_ram = std::move(scratch_ram);
        r.loading_start = loading_start;
        r.fighter = walk_fighter;
        r.model = walk_model;
    } else if (r.fighter != walk_fighter && r.model == walk_model) {
        constexpr size_t header = orvex2::save_state::kHeaderSize;
        std::vector<uint8_t> made;
        // The loading must also begin at the very same field, because the short way later restores
        // its made state with the recorded start. The headers are left out of the comparison.
        bool same = field_counter == r.loading_start && loading_state.size() == r.loading.size() &&
                    ShortWay::apply(r, scratch_ram, made) && made.size() == loading_state.size() &&
                    std::equal(made.begin() + header, made.end(), loading_state.begin() + header);
        if (same) {
            r.valid = true;
        } else {
            r.failed = true;
            std::vector<uint8_t>().swap(r.loading);
            std::vector<uint8_t>().swap(r.select_ram);
        }
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do. It also
    // keeps this capture from being used for a later walk.
    std::vector<uint8_t>().swap(scratch_ram);
}

void Preview::Impl::fill_part_entries()
{
    if (part_cache_filled)
        return;
    std::array<std::array<std::vector<uint8_t>, 4>, 16> lists;
    for (int f = 0; f < 16; ++f)
        for (int p = 0; p < 4; ++p)
            lists[f][p] = orvex2::fighter_part_textures(*board, f, p);
    // The lists are read from the board before locking, so other threads wait only for the move.
    std::lock_guard lock(mutex);
    part_cache = std::move(lists);
    part_cache_filled = true;
}

// Tries the cheapest way first: patch the Ready state, start from the kept loading state, make a
// loading state by the short way, or walk from the boot state. The ways that reach a fight end in
// show(), which returns when a request or stop comes.
Preview::Impl::Outcome Preview::Impl::serve()
{
    const int f = walk_fighter, c = walk_costume;
    const uint8_t m = walk_model;
    const Zk4Look l = walk_look;
    const uint32_t e = edition.boot_extra;
    looks.fill(Zk4Look{});
    if (f >= 0 && f <= 15)
        looks[f] = l;
    auto started = std::chrono::steady_clock::now();
    ShortWay& r = short_ways[c != 0 ? 1 : 0];

    enum class Way { long_walk, from_loading, short_way } way = Way::long_walk;
    const char* way_text = "";
    bool same_loading = !loading_state.empty() && f == loading_fighter && c == loading_costume && m == loading_model;

    // The difference way: the same loading period with other colours only
    // changes video and model memory, so the change is carried over to the
    // Ready state instead of walking again.
    if (same_loading && loading_length >= 160 && !ready_state.empty() && walk_stage == ready_stage &&
        without_colours(ready_look) == without_colours(l)) {
        // Only slots that go from no colour to a colour, or back, are listed. Changing one colour
        // for another leaves the list empty and so is not refused here.
        std::vector<int32_t> changed;
        for (int j = 0; j < 4; ++j)
            if (slot_used(ready_look, j) != slot_used(l, j))
                changed.push_back(slot_key(f, c, j));
        bool refused = std::any_of(changed.begin(), changed.end(), [&](int32_t k) { return long_way_keys.count(k); });
        if (!refused) {
            // old_look_state is the board at the loading's end with the look that Ready shows now.
            // It is replayed only when the kept one is missing or belongs to another look or
            // stage.
            if (old_look_state.empty() || !(old_look == ready_look) || old_stage != walk_stage) {
                restore(loading_state, loading_start);
                run_loading(ready_look);
                save(old_look_state);
                old_look = ready_look;
                old_stage = walk_stage;
            }
            // Same start and same number of fields as the replay before, so what differs in the
            // two memories comes from the look.
            restore(loading_state, loading_start);
            run_loading(l);
            Difference d;
            d.collect(board->video_ram.data(), old_look_state.data() + orvex2::save_state::kVideoRamAt,
                      orvex2::kVideoRamSize, 0);
            d.collect(board->quarn_ram.data(), old_look_state.data() + orvex2::save_state::kQuarnRamAt,
                      orvex2::kQuarnRamSize, 1);
            if (d.size() <= kMaxDifference) {
                // Kept as the next change's starting side, which saves that change the first
                // replay.
                save(old_look_state);
                old_look = l;
                restore(ready_state, ready_field);
                apply_difference(d);
                save(ready_state);
                ready_look = l;
                field_counter = ready_field;
                fill_part_entries();
                return show();
            }
            // Too much changed to carry over. These slots are remembered, so the next such switch
            // skips both replays and goes straight on from the loading state.
            long_way_keys.insert(changed.begin(), changed.end());
        }
    }

    if (same_loading) {
        showing = false;
        restore(loading_state, loading_start);
        way = Way::from_loading;
        way_text = " from the loading";
    } else if (r.valid && r.model == m) {
        showing = false;
        restore(boot_state, e + 930);
        // Runs to field e + 940, the point where a long walk captures its select screen memory.
        // Fields and inputs must match the walk's own, or the two memories would differ by more
        // than the fighter.
        while (field_counter < e + 940) {
            write_select_fighter();
            recolour();
            uint32_t in = field_counter >= e + 936 && field_counter <= e + 939 ? (c ? kStart | kPunch : kPunch) : 0;
            run_field(in, 0);
        }
        std::vector<uint8_t> made;
        // When this refuses, `way` is still the long walk and the code below starts again from the
        // boot state.
        if (ShortWay::apply(r, board->system_ram, made)) {
            restore(made, r.loading_start);
            loading_start = r.loading_start;
            save(loading_state);
            old_look_state.clear();
            loading_length = 0;
            loading_fighter = f;
            loading_costume = c;
            loading_model = m;
            way = Way::short_way;
            way_text = " the short way";
        }
    }
    if (way == Way::long_walk) {
        showing = false;
        restore(boot_state, e + 930);
        // Emptied so that the walk saves a new loading state when it gets there: it does so only
        // while this is empty.
        loading_state.clear();
        old_look_state.clear();
    }

    // The walk, one pass per field.
    bool a = way != Way::long_walk || !edition.first_fight_rule;
    bool fight_seen = false;
    bool went_late = false;
    const uint32_t mode_at = addresses.mode;
    for (;;) {
        int mode = orvex2::game_mode(*board);
        // A fight counts as the wanted one only after the select screen's fields and, where the
        // edition has a first fight to play out, after that one.
        if (mode == kFight && field_counter >= e + 946 && a)
            break;
        Outcome outcome;
        if (check_request(outcome))
            return outcome;
        // That is 4000 fields past the boot state. The loading state is dropped too, so the next
        // request can't start from a walk that led nowhere.
        if (field_counter > e + 4930) {
            handle.state = kNone;
            loading_state.clear();
            old_look_state.clear();
            return Outcome::gave_up;
        }
        // The loading's end is passed here anyway, so it is kept and the difference way need not
        // replay it. The field must be the one run_loading stops at.
        if (way != Way::long_walk && loading_length >= 160 && field_counter == loading_start + loading_length) {
            save(old_look_state);
            old_look = l;
            old_stage = walk_stage;
        }
        // Written again before each field, so the chosen fighter is still in the table while the
        // buttons are pressed at fields e + 936 to e + 939.
        if (field_counter <= e + 944)
            write_select_fighter();

        bool late = field_counter > e + 946;
        if (!late) {
            if (mode != 5)
                mode5_count = 0;
            recolour();
        } else if (!a && (mode == kFight || !fight_seen)) {
            // The first fight of this edition comes before the select
            // screen the walk wants: it is played out.
            if (mode == kFight) {
                fight_seen = true;
            } else if (mode != 5) {
                mode5_count = 0;
            }
            recolour();
            write_stage();
        } else {
            // Mode 0 after the select screen is taken as the loading's start. The state and its
            // field are set before the bookkeeping, which compares both with the record.
            if (loading_state.empty() && mode == 0) {
                save(loading_state);
                loading_start = field_counter;
                short_way_bookkeeping(r);
                loading_length = 0;
                loading_fighter = f;
                loading_costume = c;
                loading_model = m;
            }
            // Measured once, when mode 0 is left, and never below 160: leaving after 120 fields
            // gives 160, after 200 gives 200. Until then it is 0, which the tests for 160 read as
            // not known.
            if (!loading_state.empty() && field_counter > loading_start && mode != 0 && loading_length == 0)
                loading_length = std::max<uint32_t>(160, field_counter - loading_start);
            if (mode == 5 && e == 0) {
                if (mode_at)
                    orvex2::game_ram::write32(*board, mode_at, 6);
            } else if (mode == 5) {
                // Acts on the second pass in a row in mode 5, so once for each stay in that mode.
                // Other modes set the count back to 0.
                if (++mode5_count == 2 && edition.countdown)
                    orvex2::game_ram::write32(*board, edition.countdown, 1);
            } else {
                mode5_count = 0;
            }
            a = true;
            went_late = true;
            recolour();
            write_stage();
        }

        // The cases are tried in order, so the select screen's buttons win over the later ones.
        // Bit 2 of the counter makes the last case press for four fields and let go for four,
        // giving repeated presses instead of one long one.
        uint32_t in = 0;
        if (field_counter >= e + 936 && field_counter <= e + 939)
            in = c ? kStart | kPunch : kPunch;
        else if (went_late && mode == 7)
            in = kStart;
        else if (edition.first_fight_rule && fight_seen && !(field_counter & 4))
            in = kPunch;
        run_field(in, 0);

        // Tested after the field has run, so the copy is taken at e + 940, just where the short
        // way stops. It is made only while the record is undecided.
        if (way == Way::long_walk && field_counter == e + 940 && !r.valid && !r.failed)
            scratch_ram = board->system_ram;
    }

    // Ready: let the fight settle, then keep this point.
    for (int k = 0; k < 45 && orvex2::game_mode(*board) == kFight; ++k) {
        recolour();
        write_stage();
        aim_camera();
        run_field(0, 0);
    }
    // State, field, look and stage belong together: the difference way compares look and stage
    // before it patches this state.
    save(ready_state);
    ready_field = field_counter;
    ready_look = l;
    ready_stage = walk_stage;
    if (test_log)
        std::fprintf(stderr, "(test) preview: to Ready%s in %.2f s\n", way_text, seconds_since(started));
    fill_part_entries();
    return show();
}

// Plays the fight in real time until stop or a new request. The first fields after Ready run
// unpaced, and a fight that ends is restarted from ready_state, which must therefore be saved
// before the call.
Preview::Impl::Outcome Preview::Impl::show()
{
    showing = true;
    show_from = field_counter + 6;
    const uint32_t loop_ready = field_counter;
    int64_t clock = clock_ns();
    uint64_t stat_fields = 0;
    double stat_run = 0;
    auto stat_since = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock lock(mutex);
            if (paused && !stop && request_number == taken_number) {
                wake.wait(lock, [&] { return stop || !paused || request_number != taken_number; });
                // The clock starts afresh after a pause, or the fields missed meanwhile would be
                // run off in a rush.
                clock = clock_ns();
            }
            if (stop || request_number != taken_number) {
                showing = false;
                return stop ? Outcome::stop : Outcome::new_request;
            }
        }
        int mode = orvex2::game_mode(*board);
        // Put back to 60 before each field of the fight, so it can't run down while the look is
        // shown.
        if (edition.countdown && mode == kFight)
            orvex2::game_ram::write32(*board, edition.countdown, 60);
        if (mode != kFight) {
            // The fight ended: start it again from the Ready point.
            restore(ready_state, loop_ready);
            show_from = loop_ready + 6;
        }
        recolour();
        write_stage();
        if (spin != 0.0f) {
            float yaw = camera.yaw.load();
            // Another thread may turn the camera between the load and the store. The exchange then
            // fails, reloads yaw and adds the spin to the new value, so that turn isn't lost.
            while (!camera.yaw.compare_exchange_weak(yaw, yaw + spin)) {
            }
        }
        aim_camera();
        int32_t wanted = camera.render_scale.load();
        if (wanted > 0 && wanted != renderer.scale)
            renderer.scale = wanted;
        renderer.keep_copies = camera.hold_textures.load();

        field_start = clock;
        auto t0 = std::chrono::steady_clock::now();
        run_field(0, 0);
        if (test_log) {
            ++stat_fields;
            stat_run += seconds_since(t0);
            double span = seconds_since(stat_since);
            if (span >= 2.0) {
                double n = double(stat_fields);
                std::fprintf(stderr,
                             "(test) preview: %.1f fields a second, %.1f ms a field, drawing %.1f (build %.1f, gpu "
                             "%.1f)\n",
                             n / span, 1000 * stat_run / n, 1000 * draw_sum / n, 1000 * build_sum / n,
                             1000 * gpu_sum / n);
                stat_fields = 0;
                stat_run = 0;
                draw_sum = build_sum = gpu_sum = 0;
                stat_since = std::chrono::steady_clock::now();
            }
        }

        if (field_counter > show_from) {
            // The clock is the time the next field is due. Ahead of it the thread sleeps. Up to
            // 100 ms behind, it skips the sleep until it has caught up; further behind, it counts
            // from now.
            clock += kFieldNs;
            int64_t now = clock_ns();
            if (clock > now)
                std::this_thread::sleep_for(std::chrono::nanoseconds(clock - now));
            if (clock_ns() - clock > kLateLimit)
                clock = clock_ns();
        } else {
            clock = clock_ns();
        }
    }
}

} // namespace zk4preview
