// The snapshot maker: its thread, its per-frame step and the paced upload.
#include "online/watch/snapper.h"

#include "net/game.h"
#include "net/session.h"
#include "online/watch/format.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace zknet::watch {

namespace {

double ms_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The thread's work. It reads the session's saved state only while busy is
// set; the main thread keeps that state unchanged until busy clears.
void make_snapshot(std::shared_ptr<Snapper::Flags> flags, std::shared_ptr<std::vector<uint8_t>> room,
                   const uint8_t* state, size_t length, size_t hash_from, uint64_t frame_and_version, uint64_t match,
                   std::vector<uint8_t> extra)
{
    auto t0 = std::chrono::steady_clock::now();
    // A copy that the session outran leaves its buffer behind for the next
    // try, whose copy then costs no allocation and no first touch of 90 MB.
    std::vector<uint8_t>& buffer = *room;
    buffer.resize(length);
    uint8_t* copy = buffer.data();
    constexpr size_t PIECE = 1048576;
    for (size_t at = 0; at < length; at += PIECE) {
        if (flags->stop.load()) {
            // Done before busy clears: the one who stopped it then knows
            // that the buffer is no longer read.
            flags->done.store(true);
            flags->busy.store(false);
            return;
        }
        std::memcpy(copy + at, state + at, std::min(PIECE, length - at));
    }
    flags->busy.store(false);
    flags->copy_ms = ms_since(t0);

    auto t1 = std::chrono::steady_clock::now();
    uint64_t hash = snapshot_hash(copy, length, hash_from);
    flags->raw_bytes = uint64_t(length) + extra.size();
    if (!flags->stop.load())
        flags->result = write_snapshot(match, uint32_t(frame_and_version >> 32), uint32_t(frame_and_version), hash,
                                       copy, length, extra);
    flags->pack_ms = ms_since(t1);
    flags->done.store(true);
}

} // namespace

void Snapper::stop_thread()
{
    if (!flags)
        return;
    flags->stop.store(true);
    while (flags->busy.load())
        std::this_thread::yield();
    flags.reset();
}

void Snapper::reset()
{
    stop_thread();
    copy_room.reset();
    wanted = false;
    state = 0;
    in_flight = 0;
    resend.clear();
    packed.clear();
    packed.shrink_to_fit();
}

void Snapper::let_go(bool too_slow)
{
    ++let_go_count;
    if (too_slow)
        ++too_slow_count;
    state = 0;
    resend.clear();
    packed.clear();
    packed.shrink_to_fit();
}

void Snapper::want(double now_ms)
{
    if (!wanted)
        wanted_at = now_ms;
    wanted = true;
}

void Snapper::rtt_sample(double rtt_ms, double now_ms)
{
    if (rtt_ms >= 0 && (rtt_ms < best_rtt_ms || now_ms - best_rtt_at > 10000)) {
        best_rtt_ms = rtt_ms;
        best_rtt_at = now_ms;
    }
}

void Snapper::step(const Session& session, Game& game, uint64_t match_id, double now_ms)
{
    if (state == 1 && flags && flags->busy.load() && session.frames_run >= uint64_t(frame) + allowance) {
        // The session is about to write over the state being copied: stop
        // and take a later one.
        auto t0 = std::chrono::steady_clock::now();
        std::shared_ptr<Flags> stopped = flags;
        stop_thread();
        // A thread that finished its copy just before the stop goes on to
        // read it: the next try gets a buffer of its own.
        if (!stopped->done.load())
            copy_room.reset();
        state = 0;
        wanted = true;
        aborted_ms += ms_since(t0);
    }
    if (state == 1 && flags && flags->done.load()) {
        packed = std::move(flags->result);
        copy_ms = flags->copy_ms;
        pack_ms = flags->pack_ms;
        raw_bytes = flags->raw_bytes;
        flags.reset();
        copy_room.reset();
        if (packed.empty()) {
            ++let_go_count;
            state = 0;
        } else {
            state = 2;
            failures = 0;
            next_part = 0;
            parts_taken = 0;
            resend.clear();
            ++made;
            packed_bytes = packed.size();
            queue_ms = -1;
            log_frame = frame;
            next_send_at = send_started_at = now_ms;
        }
    }
    if (state == 2 && now_ms - begun_at > give_up_ms)
        let_go(false);

    // Beginning one: only a game with a snapshot format, only when asked.
    // The state is the newest saved one whose inputs are all confirmed, so
    // no rollback can rewrite it while it is copied.
    if (state != 0 || !wanted || match_id == 0 || game.snap_version() == 0)
        return;
    size_t slots = session.saved.size();
    if (slots < 4 || session.remote_inputs.empty())
        return;
    uint64_t confirmed = std::min<uint64_t>(session.remote_inputs.size() - 1, session.frames_run);
    // A rollback still to run loads the first mispredicted frame's state and
    // saves the later ones again.
    confirmed = std::min<uint64_t>(confirmed, session.first_mispredicted);
    int64_t best = -1;
    size_t best_slot = 0;
    for (size_t i = 0; i < slots; ++i) {
        uint32_t f = i < session.saved_frame.size() ? session.saved_frame[i] : Session::NONE;
        if (f == Session::NONE || f > confirmed || session.saved[i].empty())
            continue;
        if (int64_t(f) > best) {
            best = f;
            best_slot = i;
        }
    }
    if (best < 0)
        return;
    frame = uint32_t(best);
    // The slot is saved over when the session saves frame + slots; a frame
    // of margin for a step that runs two frames.
    allowance = uint32_t(slots - 2);
    match = match_id;
    begun_at = now_ms;
    state = 1;
    wanted = false;
    flags = std::make_shared<Flags>();
    flags->busy.store(true);
    std::vector<uint8_t> extra;
    game.snap_extra(extra);
    const std::vector<uint8_t>& saved = session.saved[best_slot];
    uint64_t word = uint64_t(frame) << 32 | uint32_t(game.snap_version());
    if (!copy_room)
        copy_room = std::make_shared<std::vector<uint8_t>>();
    std::thread(make_snapshot, flags, copy_room, saved.data(), saved.size(), game.hash_from(), word, match,
                std::move(extra))
        .detach();
}

double Snapper::pace_ms(size_t bytes) const
{
    double pace = bytes_per_s > 0 ? double(bytes) * 1000 / bytes_per_s : 0;
    return std::max(pace, part_gap_ms);
}

void Snapper::part_answer(const Part& sent, int status, double sent_at_ms, double now_ms, std::string& log)
{
    log.clear();
    in_flight = std::max(0, in_flight - 1);
    std::string failed = "watching: a part of the snapshot wasn't taken (" + std::to_string(status) + ")";
    if (state != 2 || sent.frame != frame || sent.match != match) {
        if (status != 200)
            log = failed;
        return;
    }
    if (status == 200) {
        failures = 0;
        if (++parts_taken >= sent.parts) {
            state = 0;
            ++sent_count;
            send_ms = now_ms - send_started_at;
            packed.clear();
            packed.shrink_to_fit();
            return;
        }
        double rtt = now_ms - sent_at_ms;
        double x = rtt - std::min(rtt, best_rtt_ms);
        queue_ms = queue_ms < 0 ? x : std::max(0.75 * queue_ms + 0.25 * x, x);
        next_send_at = std::max(next_send_at, last_send_at + 2 * queue_ms);
        double per = std::max(2 * queue_ms, pace_ms(sent.body.size()));
        int64_t remaining = std::max<int64_t>(0, int64_t(sent.parts) - parts_taken - in_flight - 1);
        double finish = double(remaining) * std::max(rtt / std::max(1, parallel), per) + std::max(now_ms, next_send_at)
            + rtt - begun_at;
        if (finish > give_up_ms)
            let_go(true);
        return;
    }
    log = failed;
    if (++failures <= 3) {
        resend.push_back(sent.part);
        next_send_at = std::max(next_send_at, now_ms + failures * 1000.0);
    } else {
        let_go(false);
    }
}

bool Snapper::take_part(double now_ms, Part& out)
{
    if (state != 2)
        return false;
    int32_t limit = queue_ms < 0 ? 1 : std::max(1, parallel);
    if (in_flight >= limit || now_ms < next_send_at)
        return false;
    if (now_ms - begun_at > give_up_ms) {
        let_go(false);
        return false;
    }
    uint32_t parts = uint32_t((packed.size() + part_bytes - 1) / part_bytes);
    uint32_t part;
    if (!resend.empty()) {
        part = resend.back();
        resend.pop_back();
    } else if (next_part < parts) {
        part = next_part++;
    } else {
        return false;
    }
    size_t from = size_t(part) * part_bytes;
    size_t to = std::min<size_t>(packed.size(), from + part_bytes);
    out.part = part;
    out.parts = parts;
    out.frame = frame;
    out.match = match;
    out.body.assign(packed.begin() + from, packed.begin() + to);
    ++in_flight;
    last_send_at = now_ms;
    next_send_at = now_ms + std::max(2 * std::max(queue_ms, 0.0), pace_ms(out.body.size()));
    return true;
}

std::vector<std::string> Snapper::log_lines(Logged& logged) const
{
    std::vector<std::string> lines;
    if (let_go_count != logged.let_go_count) {
        bool slow = too_slow_count != logged.too_slow_count;
        logged.let_go_count = let_go_count;
        logged.too_slow_count = too_slow_count;
        lines.push_back(std::string("watching: the snapshot let go")
                        + (slow ? ": at its pace it wouldn't be sent in time" : "")
                        + " (a watcher come late catches up from the match's start)");
    }
    if (sent_count != logged.sent_count) {
        logged.sent_count = sent_count;
        char line[220];
        std::snprintf(line, sizeof line,
                      "watching: a snapshot for a watcher come late, frame %u: %.1f MB, %.2f MB packed; copied in "
                      "%.0f ms, packed in %.0f ms (on its own thread), sent in %.1f s",
                      log_frame, double(raw_bytes) / 1e6, double(packed_bytes) / 1e6, copy_ms, pack_ms, send_ms / 1000);
        lines.push_back(line);
    }
    return lines;
}

} // namespace zknet::watch
