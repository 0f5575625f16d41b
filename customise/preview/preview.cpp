// The preview handle, its thread, the load of its board and the hand-over of its pictures.
#include "customise/preview/preview.h"

#include "board/media/romset.h"
#include "customise/preview/preview_impl.h"
#include "game/backup.h"
#include "game/edition.h"
#include "game/patches.h"
#include "game/recolour.h"
#include "rend/renderer_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zk4preview {

namespace {

// The first picture of a field is shown three quarters into it.
constexpr int64_t kFirstDue = 12550200;
// A picture is taken this early, a quarter field before it is due.
constexpr int64_t kTakeEarly = 4183400;
// Finished pictures that nobody took are dropped from the front while the queue holds more than
// this many.
constexpr size_t kQueueDone = 8;
// With more than 64 early serials waiting, the oldest go and the newest 32 stay: 65 shrink to 32.
constexpr size_t kEarlyKeep = 64;
constexpr size_t kEarlyTrimTo = 32;

bool has_own_colour(const orvex2::Zk4Look& look)
{
    return look.rgb[0] || look.rgb[1] || look.rgb[2] || look.rgb[3] || look.hair_rgb || look.eye_rgb;
}

// Per-thread nice value: the main game keeps its pace on a busy machine.
void lower_thread_priority()
{
    // Linux keeps the nice value per thread, so the thread id lowers the calling thread alone;
    // this has to run on the preview thread itself.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}

} // namespace

int64_t clock_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Preview::Impl::Impl(Preview& h) : handle(h)
{
    test_log = std::getenv("ZK4PLAY_TEST_LOG") != nullptr;
    field_start = clock_ns();
    if (const char* s = std::getenv("ZK4PREVIEW_SPIN"))
        spin = std::strtof(s, nullptr);
    if (const char* d = std::getenv("ZK4PREVIEW_DUMP"))
        dump_folder = d;
    hide_other = std::getenv("ZK4PREVIEW_NOHIDE") == nullptr;
}

Preview::Impl::~Impl()
{
    // The renderer's read-back thread calls back into this record.
    renderer.picture_ready = nullptr;
    // The recompiler is declared after the board and so is destroyed first; the board must not
    // keep a pointer to it.
    if (board)
        board->cpu.rec = nullptr;
}

bool Preview::Impl::load(const std::string& zip_path, std::string& error)
{
    if (!bios.load(zip_path)) {
        error = bios.error;
        return false;
    }
    board = std::make_unique<orvex2::Board>(bios.bios, bios.secure, bios.main_eeprom);
    if (!board->rom_board.load(zip_path)) {
        error = board->rom_board.error;
        return false;
    }
    // The region depends on the game image, which is loaded by now. The board was built with the
    // earlier BIOS bytes and gets the changed ones before it is reset.
    if (bios.apply_region(board->rom_board.game_image))
        board->bios = bios.bios;
    board->reset();
    field_counter = 0;

    const orvex2::Edition* ed = orvex2::edition_of(*board);
    if (!ed || !orvex2::select_addresses(*board, addresses.select_table, addresses.cursor)) {
        error = "no preview for this version";
        return false;
    }
    addresses.stage = orvex2::stage_address(*board);
    addresses.mode = orvex2::game_mode_address(*board);
    bool disc = board->rom_board.disc;
    edition = EditionValues{};
    switch (ed->kind) {
    case orvex2::EditionKind::zk4:
    case orvex2::EditionKind::zk4cart:
        edition.boot_extra = 150;
        edition.countdown = disc ? 0x16825C : 0x163674;
        edition.camera_record = disc ? 0x40B924 : 0x41C4E4;
        break;
    case orvex2::EditionKind::zk4zam:
    case orvex2::EditionKind::zk4zamct:
        edition.countdown = disc ? 0x24CAD0 : 0x241B78;
        edition.camera_record = disc ? 0x30EAFC : 0x30EAF8;
        edition.fov_slot = disc ? 1 : 0;
        break;
    case orvex2::EditionKind::zk4halvn:
        edition.countdown = 0x292550;
        edition.first_fight_rule = true;
        edition.camera_record = 0x370CE0;
        edition.fov_slot = 2;
        edition.lift = 0.76f;
        edition.fixed_view = true;
        break;
    }
    // A mode address of 0 is accepted for the first game alone, where the mode comes from a byte
    // pair.
    if (!addresses.mode && !orvex2::is_first_game(*ed)) {
        error = "no preview for this version";
        return false;
    }
    camera.halvane = edition.fixed_view;

    // The recompiler as the shell attaches it: the set's seeds (none when it
    // has no record) with the game's entry added, so that a set without a
    // table still has its program compiled.
    std::string name = zip_path.substr(zip_path.find_last_of("/\\") + 1);
    // Drops the last four characters, whatever they are: "roms/abc.zip" gives "abc", and a name
    // shorter than four gives an empty string.
    name = name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
    const sh4rec::Seeds* known = sh4rec::seeds_for(name);
    seeds = sh4rec::with_entry(known ? *known : sh4rec::Seeds{}, board->entry_word(), seed_list);
    board->cpu.rec = nullptr;
    recompiler = sh4rec::make(&seeds);
    const std::vector<uint8_t>& rom = board->rom_board.game_image;
    // The entry word is stored low byte first: 00 00 02 8C gives 0x8C020000. The size test makes
    // sure the last byte exists, and the cast keeps a high top byte from overflowing a signed
    // shift.
    if (rom.size() > 1059)
        recompiler->entry_word = rom[1056] | (rom[1057] << 8) | (rom[1058] << 16) | (uint32_t(rom[1059]) << 24);
    board->cpu.rec = recompiler.get();

    board->field_hook = [this] { field_end(); };

    renderer.scale = static_cast<int>(std::max<uint32_t>(handle.render_scale, 1));
    renderer.shape = static_cast<int>(handle.shape);
    camera.shape = static_cast<int32_t>(handle.shape);
    renderer.use_gpu = handle.gpu_drawing;
    renderer.gpu_lighting = true;
    renderer.keep_in_flight = true;
    renderer.hand_over = true;
    renderer.start_gpu();
    // A raster that cannot hand pictures over would leave them in flight
    // with nobody to collect them: then each picture completes as it is drawn.
    if (renderer.state->gpu && !renderer.state->gpu->can_hand_over())
        renderer.keep_in_flight = renderer.hand_over = false;
    renderer.picture_ready = [this](unsigned long long serial) { picture_done(serial); };

    board->ta.capture = true;
    board->ta.callback = [this](const orvex2::Ta::Frame& f) { frame(f); };
    return true;
}

// The patches come before the script, so the script has the last word on the RAM, and the counter
// is raised first, so it gets the number of the field just run.
void Preview::Impl::field_end()
{
    orvex2::base_patches(*board);
    orvex2::save_switches_off(*board);
    orvex2::pointer_patch(*board);
    renderer.game_wide = orvex2::patch_aspect(*board, camera.shape.load());
    ++field_counter;
    if (handle.field_script)
        handle.field_script(*board, field_counter);
    field_done = true;
}

void Preview::Impl::frame(const orvex2::Ta::Frame& f)
{
    // Nothing is drawn while the walk is still on its way: showing must be set, the mode must be 9
    // and the field must have reached show_from.
    if (!showing || orvex2::game_mode(*board) != 9 || field_counter < show_from)
        return;
    bool rtt = f.regs[99] & 1;
    int n = 1;
    double spacing = double(kFieldNs);
    // In-betweens need the field before to have been drawn in the same showing; after a gap or a
    // new start there is one picture. With n = 4 the pictures fall due about 4183400 ns apart,
    // with fractions 0.25, 0.5, 0.75 and 1.
    if (show_from == last_show_from && field_counter == last_drawn_field + 1 && !rtt) {
        n = std::clamp(in_betweens.load(), 1, 4);
        spacing = 16733601.070950469 / n;
    }
    for (int i = 1; i <= n; ++i) {
        int64_t due = field_start + kFirstDue + static_cast<int64_t>((i - 1) * spacing);
        renderer.fraction = i == n ? 1.0f : float(i) / float(n);
        renderer.picture_tag = next_serial++;
        // A dump needs the finished pixels at once, so pictures must complete as they are drawn.
        if (!dump_folder.empty())
            renderer.keep_in_flight = renderer.hand_over = false;
        auto t0 = std::chrono::steady_clock::now();
        renderer.draw_frame(f, board->video_ram.data());
        draw_sum += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        build_sum += renderer.build_ms / 1000.0;
        gpu_sum += renderer.gpu_ms / 1000.0;
        // Leaving here skips both the queue and the note of the last drawn field, so this frame
        // does not count as a base for in-betweens.
        if (renderer.rtt_frame)
            return;
        if (!dump_folder.empty())
            dump_picture(i, n);

        std::lock_guard lock(mutex);
        Entry e;
        // Moving the vector keeps its storage in place, so a hand-over still in progress writes
        // into the entry's pixels. The renderer gets a recycled or new buffer of the same size for
        // its next picture.
        e.pixels = std::move(renderer.pixels);
        std::vector<uint32_t> buffer;
        if (!free_buffers.empty()) {
            buffer = std::move(free_buffers.back());
            free_buffers.pop_back();
        }
        buffer.resize(e.pixels.size());
        renderer.pixels = std::move(buffer);
        e.width = static_cast<int32_t>(renderer.width);
        e.height = static_cast<int32_t>(renderer.height);
        e.due = due;
        e.serial = renderer.picture_tag;
        e.request = taken_number;
        e.view_scale = camera.view_scale.load();
        // The last picture of a field, with fraction 1, can become the result of a request; an
        // in-between cannot.
        e.first_candidate = i == n && result.pixels.empty();
        queue.push_back(std::move(e));
        Entry& q = queue.back();
        // A picture not handed over is complete already. For the others, picture_done may have run
        // before the entry was queued; the serial then waits in early_done and is settled here.
        if (!renderer.handed_over) {
            mark_done(q);
        } else if (auto it = std::find(early_done.begin(), early_done.end(), q.serial); it != early_done.end()) {
            early_done.erase(it);
            mark_done(q);
        }
        if (early_done.size() > kEarlyKeep)
            early_done.erase(early_done.begin(), early_done.end() - kEarlyTrimTo);
        // Stops at an unfinished front picture, whose buffer may still be written to, even if the
        // queue then stays longer than eight.
        while (queue.size() > kQueueDone && queue.front().done) {
            free_buffers.push_back(std::move(queue.front().pixels));
            queue.pop_front();
        }
    }
    last_drawn_field = field_counter;
    last_show_from = show_from;
}

// The caller holds the mutex. The first finished candidate fills the result, by copy because the
// entry is still to be shown. A picture drawn for a request other than the taken one is marked
// done but does not count.
void Preview::Impl::mark_done(Entry& entry)
{
    entry.done = true;
    if (entry.first_candidate && result.pixels.empty() && entry.request == taken_number) {
        result.pixels = entry.pixels;
        result.width = entry.width;
        result.height = entry.height;
        handle.state = kShown;
    }
}

// May run on the renderer's read-back thread, hence the lock. A serial not in the queue is kept in
// early_done until frame() queues its entry.
void Preview::Impl::picture_done(uint64_t serial)
{
    std::lock_guard lock(mutex);
    for (Entry& e : queue) {
        if (e.serial == serial) {
            mark_done(e);
            return;
        }
    }
    early_done.push_back(serial);
}

// The caller holds the mutex and has checked that the front entry exists and is done. The view
// scale moves together with its picture, and the raised count tells take_due that there is
// something new.
void Preview::Impl::take_entry()
{
    Entry& e = queue.front();
    if (!shown.pixels.empty())
        free_buffers.push_back(std::move(shown.pixels));
    shown.pixels = std::move(e.pixels);
    shown.width = e.width;
    shown.height = e.height;
    camera.shown_view_scale = e.view_scale;
    ++taken_count;
    queue.pop_front();
}

Preview::Preview() : impl(std::make_unique<Impl>(*this)) {}

Preview::~Preview()
{
    {
        // Set under the mutex so that a thread about to wait cannot miss it. The join comes before
        // the reset because the thread works on the Impl until it ends.
        std::lock_guard lock(impl->mutex);
        impl->stop = true;
    }
    impl->wake.notify_all();
    if (impl->thread.joinable())
        impl->thread.join();
    impl.reset();
}

bool Preview::open(const std::string& zip_path, std::string& error)
{
    // One board, one thread: a second start would overwrite a running thread.
    if (impl->thread.joinable()) {
        // A thread that ended after a failed load is still joinable, so a second try is refused as
        // well.
        error = "the preview is already open";
        return false;
    }
    // Set before the thread starts, or it could overwrite the kNone of a load that failed at once.
    state = kLoading;
    impl->thread = std::thread([this, path = zip_path] {
        lower_thread_priority();
        Impl& m = *impl;
        std::string why;
        if (m.load(path, why)) {
            m.run();
            m.renderer.read_back();
            if (m.renderer.state->gpu)
                m.renderer.state->gpu->collect_all();
            return;
        }
        {
            // The reason is stored before the state turns to kNone, so a caller that sees kNone
            // finds it in failure().
            std::lock_guard lock(m.mutex);
            m.failure = why;
        }
        std::fprintf(stderr, "preview: none (%s)\n", why.c_str());
        state = kNone;
    });
    return true;
}

// While taken_number is still 0, every call gets a new number: the count starts at 1, so a first
// call returns 2. After that an unchanged look gets the current number. The count of texture
// colour changes matters only to a look with colours of its own.
uint64_t Preview::request(int fighter, int costume, const orvex2::Zk4Look& look)
{
    uint64_t generation = orvex2::tex_colour_changes.load();
    uint64_t number;
    {
        std::lock_guard lock(impl->mutex);
        Impl& m = *impl;
        if (fighter == m.fighter && costume == m.costume && look == m.look && m.taken_number >= 1 &&
            (!has_own_colour(look) || generation == m.mask_generation))
            return m.request_number;
        m.fighter = fighter;
        m.costume = costume;
        m.look = look;
        m.mask_generation = generation;
        number = ++m.request_number;
    }
    impl->wake.notify_all();
    return number;
}

// A new stage raises the request number, so result() stops answering for the number a caller had
// from request(); request_number() gives the new one.
void Preview::set_stage(int new_stage)
{
    {
        std::lock_guard lock(impl->mutex);
        if (impl->stage == new_stage)
            return;
        impl->stage = new_stage;
        ++impl->request_number;
    }
    impl->wake.notify_all();
}

void Preview::pause()
{
    {
        std::lock_guard lock(impl->mutex);
        if (impl->paused)
            return;
        impl->paused = true;
    }
    impl->wake.notify_all();
}

void Preview::resume()
{
    {
        std::lock_guard lock(impl->mutex);
        if (!impl->paused)
            return;
        impl->paused = false;
    }
    impl->wake.notify_all();
}

void Preview::hold_textures(bool hold)
{
    impl->camera.hold_textures = hold;
    if (!hold) {
        orvex2::rend::TexCache& cache = impl->renderer.state->textures;
        std::lock_guard lock(cache.copies_mutex);
        cache.copies.clear();
    }
}

Camera& Preview::camera() { return impl->camera; }

void Preview::set_in_betweens(int n) { impl->in_betweens = std::clamp(n, 1, 4); }

// When the caller has fallen behind, the loop skips ahead while the third picture in line is done
// and due. Then the front one is taken up to a quarter field early: due at 12550200, it can go
// from 8366800 on. The shown picture is copied out, so it stays for other callers.
bool Preview::take_due(int64_t now, uint64_t& seen, Picture& out)
{
    std::lock_guard lock(impl->mutex);
    Impl& m = *impl;
    // The oldest is skipped only when it is complete itself: an incomplete
    // picture still has the GPU writing into its buffer.
    while (m.queue.size() >= 3 && m.queue[2].done && now >= m.queue[2].due && m.queue.front().done)
        m.take_entry();
    if (!m.queue.empty() && m.queue.front().done && now + kTakeEarly >= m.queue.front().due)
        m.take_entry();
    if (m.taken_count == seen || m.shown.pixels.empty())
        return false;
    out.pixels = m.shown.pixels;
    out.width = m.shown.width;
    out.height = m.shown.height;
    seen = m.taken_count;
    return true;
}

float Preview::shown_view_scale()
{
    std::lock_guard lock(impl->mutex);
    return impl->camera.shown_view_scale.load();
}

// The number must be both the newest request and the one the thread has taken, so an outdated
// number gets false even if its picture was finished.
bool Preview::result(uint64_t number, Picture& out)
{
    std::lock_guard lock(impl->mutex);
    Impl& m = *impl;
    if (m.taken_number != number || m.request_number != number || m.result.pixels.empty())
        return false;
    out = m.result;
    return true;
}

bool Preview::wait_result(uint64_t number, Picture& out, const std::atomic<bool>* cancel)
{
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    for (;;) {
        // The result is tried first, so a finished picture is returned even when cancel is already
        // set or the time is up.
        if (result(number, out))
            return true;
        if (state == kNone || (cancel && *cancel) || std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Fighters run from 0 to 15 and parts from 0 to 3; outside these, or before the cache is filled,
// `out` is left as it was.
bool Preview::part_entries(int fighter, int part, std::vector<uint8_t>& out)
{
    std::lock_guard lock(impl->mutex);
    if (!impl->part_cache_filled || fighter < 0 || fighter > 15 || part < 0 || part > 3)
        return false;
    out = impl->part_cache[fighter][part];
    return true;
}

std::string Preview::failure()
{
    std::lock_guard lock(impl->mutex);
    return impl->failure;
}

uint64_t Preview::request_number()
{
    std::lock_guard lock(impl->mutex);
    return impl->request_number;
}

uint64_t Preview::taken_number()
{
    std::lock_guard lock(impl->mutex);
    return impl->taken_number;
}

int Preview::stage()
{
    std::lock_guard lock(impl->mutex);
    return impl->stage;
}

} // namespace zk4preview
