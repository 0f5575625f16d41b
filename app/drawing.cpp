// The drawing thread.
#include "app/drawing.h"

#include "platform/sdl/sdl3.h"
#include "rend/renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Turns queued frames into numbered pictures and releases them for showing in number order. The
// thread body takes a frame from the gate, settles the scale for the current cut level, asks for
// the frame's weights and draws one picture per weight without holding the gate's mutex. Each
// picture enters the pending map under that mutex and reaches the shown queue once its number is
// also marked done, by the thread itself or by the GPU callback. The time spent sets the cut
// level, which limits the detail and the picture count of later frames.
DrawShared::~DrawShared()
{
    for (Picture* p : pool)
        delete p;
    for (auto& [n, p] : pending)
        delete p;
    for (Picture* p : shown)
        delete p;
    delete kept;
}

Picture* DrawShared::take_from_pool()
{
    if (pool.empty())
        return new Picture();
    Picture* p = pool.back();
    pool.pop_back();
    return p;
}

void move_ready_pictures(EmuGate& gate, DrawShared& s, ShellStats& stats, bool tied)
{
    for (;;) {
        auto it = s.pending.find(s.next_to_show);
        // Only the next number in turn may move: while 5 is still on the GPU, a finished 6 stays
        // pending.
        if (it == s.pending.end() || !s.done_numbers.count(s.next_to_show))
            break;
        s.shown.push_back(it->second);
        s.pending.erase(it);
        s.done_numbers.erase(s.next_to_show);
        ++s.next_to_show;
    }
    // Room for two frames' worth of pictures, or three when tied: tied with 2 pictures a frame
    // gives 6. The oldest beyond that return to the pool unshown.
    const size_t most = static_cast<size_t>((tied ? 3 : 2) * std::max(s.pictures_drawn, 1));
    while (s.shown.size() > most) {
        s.pool.push_back(s.shown.front());
        s.shown.pop_front();
        ++stats.dropped;
    }
    gate.wake.notify_all();
}

// Level 1 leaves both values alone. With antialiasing on (a of 2 or more), level 2 turns it off
// and each later level takes one off the scale; otherwise the scale falls from level 2 on. Scale 3
// with a at 2 gives 3, 3, 3, 2, 1 over levels 0 to 4.
void scale_in_force(int s, int a, int L, int& out_scale, int& out_aa)
{
    s = std::max(s, 1);
    out_scale = std::max(s - std::max(0, L + (a < 2 ? 1 : 0) - 2), 1);
    if (L >= 2 && a >= 2) {
        out_aa = 1;
        return;
    }
    int f = std::min(std::max(a, 1), 3);
    // The factor falls when its product with the scale reaches 9: 4 with 3 (12) settles at 2 (8),
    // but 5 with 3 (15) still makes 10 at 2 and ends at 1.
    if (a >= 2 && out_scale * f >= 9) {
        bool was3 = f == 3;
        f -= 1;
        if (was3 && out_scale * 2 >= 9)
            f = 1;
    }
    out_aa = f;
}

std::vector<float> picture_weights(WeightState& st, bool one_picture, bool keep_phase, std::int64_t field,
                                   double F, double R, int ppf, int& pictures_drawn)
{
    std::vector<float> weights;
    if (one_picture) {
        weights.push_back(1.0f);
        // A redraw repeats a field, so it must not disturb the phase; any other single picture
        // ends it.
        if (!keep_phase) {
            st.carry = -1.0;
            st.last_field = field;
        }
        pictures_drawn = 1;
        return weights;
    }
    if (R > 0) {
        const double Q = F / R;
        // A step of two to four fields spreads the pictures over the whole span; a longer, zero or
        // backward step restarts the phase as if one field had passed.
        const std::int64_t d = field - st.last_field;
        double p, m;
        if (st.carry < 0) {
            p = Q;
            m = d >= 1 && d <= 4 ? static_cast<double>(d) : 1;
        } else if (d >= 1 && d <= 4) {
            p = st.carry;
            m = static_cast<double>(d);
        } else {
            p = Q;
            m = 1;
        }
        // The tolerance makes a picture that misses the field by rounding count as exactly 1,
        // which the caller's test for a last weight below 1 needs.
        while (p <= m + 0.0005 && weights.size() < 16) {
            weights.push_back(p >= m - 0.0005 ? 1.0f : static_cast<float>(p / m));
            p += Q;
        }
        // If the cap of 16 ends the loop early, p - m can be negative, which would read as no
        // phase held.
        st.carry = std::max(p - m, 0.0);
        st.last_field = field;
        pictures_drawn = std::max(ppf, static_cast<int>(weights.size()));
        return weights;
    }
    st.carry = -1.0;
    st.last_field = field;
    int n = ppf;
    if (n >= 2) {
        n = std::min(n, 4);
        for (int k = 1; k <= n; ++k)
            weights.push_back(static_cast<float>(k) / n);
    } else {
        weights.push_back(1.0f);
    }
    pictures_drawn = static_cast<int>(weights.size());
    return weights;
}

namespace {

// Relative cost of a level, used as a ratio between two levels: scale 3 with antialiasing 2 gives
// 36, without it 9.
double pixels_at(int s, int a, int level)
{
    int sc = 0, aa = 0;
    scale_in_force(s, a, level, sc, aa);
    return double(sc) * sc * aa * aa;
}

} // namespace

// The time sum covers everything drawn since the last call, so render-to-texture frames, which
// skip this evaluation, count towards the next field that runs it.
void adapt_detail(DetailState& d, std::atomic<int>& level_out, bool lower_busy, int s, int a, int pictures,
                  int ppf, double field_rate, std::uint64_t now)
{
    const double T = d.time_sum;
    d.time_sum = 0;
    if (!lower_busy) {
        level_out.store(0);
        return;
    }
    const double F = 1 / field_rate;
    int L = level_out.load();
    // With every field slow the score climbs towards 10 and passes 6 on the ninth in a row from
    // zero, so one slow field after a calm stretch cuts nothing.
    d.score = d.score * 0.9 + (T > 0.9 * F ? 1 : 0);
    d.average = T * 0.05 + d.average * 0.95;
    // The level where the scale reaches 1: for scale 3, level 4 with antialiasing and 3 without.
    const int highest = std::max(s - 1, 0) + 2 - (a < 2 ? 1 : 0);
    bool cut = false;
    // Level 1 only takes in-betweens away, so level 0 is left only when the frame had at least two
    // pictures.
    if (L < highest && !(L == 0 && pictures < 2) && d.score > 6.0 && now - d.last_change > 2000000000ull) {
        // A cut within a minute of a lift shows that the lift didn't hold, so the wait before the
        // next one grows from 10 seconds to 20, 40 and then 60.
        if (d.last_lift && now - d.last_lift < 60000000000ull)
            d.backoff = std::min(d.backoff + 1, 3);
        const char* what = L == 0 ? "smooth motion's in-betweens off"
                          : L == 1 && a >= 2 ? "the antialiasing off"
                                             : "the drawing resolution a step lower";
        ++L;
        d.calm_since = 0;
        d.score = 0;
        d.average = T;
        d.last_change = now;
        cut = true;
        std::fprintf(stderr, "zk4play: drawing busy (%.1f ms a field): %s\n", T * 1000, what);
    }
    if (!cut && L >= 1) {
        // An in-between counts as half a picture, so 3 pictures a field predict twice the average.
        // From higher levels the pixel ratio decides: regaining antialiasing 2 predicts four
        // times.
        double predicted = L == 1 ? ((std::max(ppf, 1) - 1) * 0.5 + 1) * d.average
                                  : d.average * pixels_at(s, a, L - 1) / pixels_at(s, a, L);
        const double wait = d.backoff < 3 ? 10.0 * (1 << d.backoff) : 60.0;
        const auto W = static_cast<std::uint64_t>(wait * 1e9);
        // The limit of 0.8 lies below the 0.9 of a field that counts as slow, which keeps a lifted
        // cut from coming straight back.
        if (d.score > 0.5 || predicted > 0.8 * F) {
            d.calm_since = 0;
        } else if (d.calm_since == 0) {
            d.calm_since = now;
        } else if (now - d.calm_since > W && now - d.last_change > W) {
            --L;
            const char* what = L == 0 ? "smooth motion's in-betweens back"
                              : L == 1 && a >= 2 ? "the antialiasing back"
                                                 : "the drawing resolution a step back up";
            d.last_lift = now;
            d.last_change = now;
            d.calm_since = 0;
            std::fprintf(stderr, "zk4play: drawing calm (%.1f ms a field, %.1f with the cut lifted): %s\n",
                         d.average * 1000, predicted * 1000, what);
        }
    }
    level_out.store(L);
}

void follow_priority(bool lower, int& current)
{
    int want = lower ? 1 : 2;
    if (want == current)
        return;
    current = want;
    sdl3::set_current_thread_priority(want == 2 ? SDL_THREAD_PRIORITY_HIGH : SDL_THREAD_PRIORITY_NORMAL);
}

// The GPU may finish before the drawing thread has filed the picture as pending; the number then
// waits in the done set until that thread's own move finds it. The caller must not hold the gate's
// mutex.
void picture_done(DrawContext& c, std::uint64_t number)
{
    std::lock_guard<std::mutex> lock(c.gate.mutex);
    c.shared.done_numbers.insert(number);
    move_ready_pictures(c.gate, c.shared, c.stats, c.smooth_picture_rate.load() > 0);
}

namespace {

// The boot's frame, drawn unseen six times with every picture completed in
// the draw: the GPU's targets, pipelines and textures and six picture
// records are made before the first picture that counts.
void warm_up(DrawContext& c, const QueuedFrame& f, bool test_log)
{
    orvex2::rend::Renderer& r = c.renderer;
    const std::uint64_t start = sdl3::get_ticks_ns();
    const bool keep = r.keep_in_flight, hand = r.hand_over;
    r.keep_in_flight = false;
    r.hand_over = false;
    std::vector<Picture*> records;
    for (int i = 0; i < 6; ++i) {
        Picture* p = new Picture();
        r.fraction = 1.0f;
        r.tints = f.recolour_list;
        r.draw_frame(f.frame, f.video_ram.data());
        std::swap(p->pixels, r.pixels);
        records.push_back(p);
    }
    r.keep_in_flight = keep;
    r.hand_over = hand;
    r.reset();
    if (test_log)
        std::fprintf(stderr, "(test) the boot's frame drawn unseen: %zu pictures in %.1f ms\n", records.size(),
                     static_cast<double>(sdl3::get_ticks_ns() - start) / 1e6);
    std::lock_guard<std::mutex> lock(c.gate.mutex);
    for (Picture* p : records)
        c.shared.pool.push_back(p);
}

} // namespace

void drawing_thread_body(DrawContext& c)
{
    EmuGate& gate = c.gate;
    DrawShared& s = c.shared;
    orvex2::rend::Renderer& r = c.renderer;
    const bool test_log = std::getenv("ZK4PLAY_TEST_LOG") != nullptr;
    int priority = 0;
    follow_priority(false, priority);
    r.use_gpu = c.picture.gpu_3d.load();
    r.start_gpu();
    WeightState weights;
    DetailState detail;

    std::unique_lock<std::mutex> lock(gate.mutex);
    for (;;) {
        gate.wake.wait(lock, [&] { return !gate.frames.waiting.empty() || gate.quit; });
        follow_priority(c.lower_priority.load(), priority);
        // Quit goes before waiting frames, which stay in the queue undrawn.
        if (gate.quit)
            break;
        QueuedFrame* f = gate.frames.waiting.front();
        gate.frames.waiting.pop_front();
        s.drawing = true;
        const QueuedFrame* source = f;
        // A redraw request supplies only the camera; the frame drawn is the kept one. With none
        // kept, its record goes straight back.
        if (f->redraw_request) {
            if (!s.kept) {
                gate.frames.free_list.push_back(f);
                gate.wake.notify_all();
                s.drawing = false;
                gate.wake.notify_all();
                continue;
            }
            source = s.kept;
        }
        lock.unlock();

        if (source->generation != s.current_generation) {
            r.finish_gpu();
            r.reset();
            s.current_generation = source->generation;
        }
        const bool rtt = source->render_to_texture();
        r.has_matrix = f->free_camera;
        if (f->free_camera)
            std::copy(std::begin(f->view), std::end(f->view), std::begin(r.matrix));
        const std::uint64_t start = sdl3::get_ticks_ns();
        r.shape = c.picture.picture_shape.load();
        r.use_gpu = c.picture.gpu_3d.load();
        r.gpu_lighting = c.gpu_lighting.load();
        int scale = 0, aa = 0;
        const int s_set = std::max(c.picture.picture_scale.load(), 1), a_set = c.picture.picture_antialiasing.load();
        scale_in_force(s_set, a_set, s.cut_level.load(), scale, aa);
        r.scale = scale;
        r.supersample = aa;
        r.game_wide = source->wide_flag;
        r.game_ratio = source->picture_ratio;
        r.hide_hud = !c.hud.load();
        if (f->boot_frame) {
            warm_up(c, *f, test_log);
            lock.lock();
            gate.frames.free_list.push_back(f);
            gate.wake.notify_all();
            s.drawing = false;
            gate.wake.notify_all();
            continue;
        }

        const double F = c.field_rate.load();
        const int ppf = c.pictures_per_field.load();
        double built = 0, rastered = 0, lighting = 0;
        std::uint64_t textures = 0;
        int yielded = 0;
        float last_weight = 0;
        std::vector<float> ws;
        int drawn_count = s.pictures_drawn;
        if (rtt) {
            ws.push_back(1.0f);
        } else {
            // The busy flag is set from cut level 1 up, and this is where that level removes the
            // in-betweens.
            const bool one = c.shared.busy.load() || f->redraw_request || source->after_resimulation;
            double R = c.smooth_picture_rate.load();
            ws = picture_weights(weights, one, f->redraw_request, source->field_number, F, R, ppf, drawn_count);
        }
        for (float w : ws) {
            lock.lock();
            Picture* p = s.take_from_pool();
            lock.unlock();
            std::uint64_t decodes = r.stat_decodes;
            r.fraction = w;
            // The number is used up only after the draw, so a frame that proves to be
            // render-to-texture leaves no gap, which would stall all later pictures.
            r.picture_tag = s.next_number;
            r.tints = source->recolour_list;
            r.draw_frame(source->frame, source->video_ram.data());
            built += r.build_ms;
            rastered += r.raster_ms;
            lighting += r.light_ms;
            textures += r.stat_decodes - decodes;
            s.renderer_status.store(r.no_gpu);
            if (r.rtt_frame) {
                lock.lock();
                s.pool.push_back(p);
                lock.unlock();
                break;
            }
            p->width = static_cast<std::int32_t>(r.width);
            p->height = static_cast<std::int32_t>(r.height);
            p->generation = source->generation;
            p->on_gpu = r.on_surface;
            // Wider than 4:3 in whole numbers: 640x480 compares 1920 with 1920 and isn't wide.
            const bool wide_picture = 3 * r.width > 4 * r.height;
            p->side_fill = source->wide_forced || (source->wide_flag && wide_picture && !source->choosing);
            std::swap(p->pixels, r.pixels);
            p->pixels.resize(static_cast<size_t>(p->width) * static_cast<size_t>(p->height));
            ++yielded;
            last_weight = w;
            lock.lock();
            const std::uint64_t number = s.next_number++;
            s.pending[number] = p;
            // A picture not handed over is already complete, and no callback will mark it done.
            if (!r.handed_over)
                s.done_numbers.insert(number);
            // Set before the move, whose queue limit depends on it.
            s.pictures_drawn = drawn_count;
            move_ready_pictures(gate, s, c.stats, c.smooth_picture_rate.load() > 0);
            lock.unlock();
        }
        // No picture reached the field itself, as when the last weight is 0.8333 or the list was
        // empty, so the renderer gets the frame once more without queueing a picture.
        if (!rtt && (yielded == 0 || last_weight < 1.0f))
            r.catch_up(source->frame);

        if (c.latency_probe && !rtt) {
            std::int64_t probe = s.probe_field.load();
            if (probe >= 0 && source->field_number >= probe) {
                double ms = static_cast<double>(sdl3::get_ticks_ns() - s.press_time.load()) / 1e6;
                std::fprintf(stderr, "latency: a press to its field's picture drawn %.1f ms (%.2f fields), field %lld\n",
                             ms, ms * F / 1000, static_cast<long long>(source->field_number));
                s.probe_field.store(-1);
            }
        }
        const double S = static_cast<double>(sdl3::get_ticks_ns() - start) / 1e9;
        if (test_log && S > 0.9 / F)
            std::fprintf(stderr,
                         "(test) slow drawing at %llu ms, field %lld: %.1f ms for %d picture(s) at %dx (built %.1f, "
                         "rastered %.1f, %llu texture(s) decoded)\n",
                         static_cast<unsigned long long>(SDL_GetTicks64()), static_cast<long long>(source->field_number),
                         S * 1000, yielded, scale, built, rastered, static_cast<unsigned long long>(textures));
        detail.time_sum += S;
        if (!rtt) {
            adapt_detail(detail, s.cut_level, c.lower_busy.load(), s_set, a_set, yielded, ppf, F, sdl3::get_ticks_ns());
            s.busy.store(s.cut_level.load() >= 1);
        }

        lock.lock();
        c.stats.drawing_seconds += S;
        c.stats.built_seconds += built / 1000;
        c.stats.rastered_seconds += rastered / 1000;
        c.stats.lighting_seconds += lighting / 1000;
        c.stats.textures += textures;
        // The newest ordinary frame is held back for redraws and its predecessor's record is
        // freed; a request's record is never kept.
        if (!f->redraw_request && !rtt) {
            if (s.kept)
                gate.frames.free_list.push_back(s.kept);
            s.kept = f;
        } else {
            gate.frames.free_list.push_back(f);
        }
        gate.wake.notify_all();
        s.drawing = false;
        gate.wake.notify_all();
    }
    // The picture-ready callback takes this mutex, so waiting for the GPU while holding it could
    // block for ever.
    lock.unlock();
    std::fprintf(stderr, "quitting: the drawing thread waits for the GPU's last work\n");
    r.finish_gpu();
    std::fprintf(stderr, "quitting: the GPU's last work done\n");
    s.thread_done.store(true);
    // The thread never returns and so can't be joined; the done flag is the sign that its work has
    // ended.
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
