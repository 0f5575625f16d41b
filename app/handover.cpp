// The frame hand-over.
#include "app/handover.h"

#include "game/edition.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>

// Turns each captured frame that is to be drawn into a filled queue record. hand_over turns away
// frames that aren't wanted, then, under the gate's mutex, thins the queue with drop_waiting or
// waits for it to empty, and takes a record. The lock is let go while the frame, the picture
// settings and the video RAM are copied, and taken again to queue the finished record. Records are
// reused with their old video RAM and stamp, so copy_video_ram need only bring them up to date.
void drop_waiting(FrameQueue& q, bool net_draw, bool new_rtt, std::uint32_t new_target)
{
    // The erase moves the next entry into place i, so the loops below advance only when nothing
    // was dropped.
    auto drop_at = [&](size_t i) {
        q.free_list.push_back(q.waiting[i]);
        q.waiting.erase(q.waiting.begin() + static_cast<long>(i));
        ++q.skipped;
    };
    auto keepable = [](const QueuedFrame* f) { return f->boot_frame || f->redraw_request; };
    for (size_t i = 0; i < q.waiting.size();) {
        const QueuedFrame* f = q.waiting[i];
        if (!f->render_to_texture() && !keepable(f))
            drop_at(i);
        else
            ++i;
    }
    if (!net_draw)
        return;
    // A render into a texture that a later one draws again is not worth drawing.
    for (size_t i = 0; i < q.waiting.size();) {
        // With targets A, B, A waiting, the first A goes and B, A stay.
        const QueuedFrame* f = q.waiting[i];
        bool later_same = false;
        if (f->render_to_texture() && !keepable(f))
            for (size_t j = i + 1; j < q.waiting.size(); ++j)
                if (q.waiting[j]->render_to_texture() && q.waiting[j]->texture_target() == f->texture_target())
                    later_same = true;
        if (later_same)
            drop_at(i);
        else
            ++i;
    }
    // The pass above leaves at most one droppable render per target, so one match from the back is
    // enough. A lone waiting record stays: hand_over goes on with one in the queue.
    if (new_rtt && q.waiting.size() > 1) {
        for (size_t i = q.waiting.size(); i-- > 0;) {
            const QueuedFrame* f = q.waiting[i];
            if (f->render_to_texture() && f->texture_target() == new_target && !keepable(f)) {
                drop_at(i);
                break;
            }
        }
    }
}

void copy_video_ram(QueuedFrame& r, orvex2::Board& board)
{
    const std::vector<std::uint8_t>& vram = board.video_ram;
    const std::vector<std::uint32_t>& marks = board.vram_page_marks;
    const size_t pages = marks.size();
    // A stamp of 0 or another size means there is no earlier copy to build on, so everything is
    // copied.
    if (r.video_ram.size() == vram.size() && r.video_ram_stamp != 0) {
        for (size_t i = 0; i < pages;) {
            if (r.video_ram_stamp >= marks[i]) {
                ++i;
                continue;
            }
            // Neighbouring stale pages go in one memcpy: with stamp 5 and marks 3, 9, 9, 4, pages
            // 1 and 2 are copied together.
            size_t end = i + 1;
            while (end < pages && marks[end] > r.video_ram_stamp)
                ++end;
            std::memcpy(r.video_ram.data() + i * orvex2::kPageSize, vram.data() + i * orvex2::kPageSize,
                        (end - i) * orvex2::kPageSize);
            i = end;
        }
    } else {
        r.video_ram.assign(vram.begin(), vram.end());
    }
    // The stamp is the generation before it is raised. After a stamp of 7 the board stands at 8,
    // and the next copy takes a page marked 8 but not one marked 7.
    r.video_ram_stamp = board.vram_generation++;
}

std::uint64_t recolour_key(const orvex2::TexRecolourList& list)
{
    if (!list || list->empty())
        return 0;
    std::uint64_t key = 0xcbf29ce484222325ull;
    for (const orvex2::TexRecolour& t : *list) {
        key = (key ^ (t.mask ? t.mask->content_hash : 0)) * 0x100000001b3ull;
        key = (key ^ t.colour) * 0x100000001b3ull;
    }
    // 0 stands for no list, so a hash that comes out as 0 becomes 1.
    return key ? key : 1;
}

bool wide_forced(const orvex2::Board& board, int shape_mode, bool wide_flag)
{
    // The Halvane disc's versus screens want the wide picture whatever the
    // screen the game reports (its mode word 5 to 7 with the screen word 2).
    if (shape_mode == 0 || !wide_flag || !board.rom_board.disc || board.rom_board.game_image.size() < 312)
        return false;
    const orvex2::Edition* ed = orvex2::edition_of(board);
    if (!ed || ed->kind != orvex2::EditionKind::zk4halvn)
        return false;
    // An address past the end of RAM reads as 0, which fails the mode range below.
    auto word = [&board](std::uint32_t at) {
        std::uint32_t v = 0;
        if (at + 4 <= board.system_ram.size())
            std::memcpy(&v, board.system_ram.data() + at, 4);
        return v;
    };
    const std::uint32_t mode = word(0x243148);
    return mode >= 5 && mode <= 7 && word(0x24313C) == 2;
}

bool choosing(const orvex2::Board& board)
{
    orvex2::GamePhase phase;
    // phase starts uninitialised, so it is looked at only after the read reports success.
    return orvex2::read_game_phase(board, phase) && phase.phase == 1;
}

void hand_over(HandoverContext& c, const orvex2::Ta::Frame& frame)
{
    EmuGate& gate = c.gate;
    const bool rtt = frame.regs[0x60 + 3] & 1;
    bool boot = false;
    if (!gate.boot_unseen.load()) {
        if (gate.online_field_running.load())
            return;
    } else {
        // While the boot is unseen, one frame at most gets through: a screen frame, with the 3D on
        // a GPU device.
        if (gate.online_field_running.load() || gate.frames.boot_frame_taken || !c.gpu_device ||
            !c.picture.gpu_3d.load() || rtt)
            return;
        gate.frames.boot_frame_taken = true;
        boot = true;
    }
    // The address comes low byte first: 0x34, 0x12, 0x05 give 0x051234.
    const std::uint32_t target = frame.regs[0x60] | frame.regs[0x61] << 8 | std::uint32_t(frame.regs[0x62]) << 16;
    std::unique_lock<std::mutex> lock(gate.mutex);
    if (c.keep_every_frame || boot) {
        gate.wake.wait(lock, [&] { return gate.frames.waiting.empty() || gate.quit; });
    } else {
        drop_waiting(gate.frames, c.net_draw.load(), rtt, target);
        // A game catching up shows the last field of its grant only.
        if (!rtt && gate.frame_unseen()) {
            ++gate.frames.skipped;
            return;
        }
        gate.wake.notify_all();
        gate.wake.wait(lock, [&] { return gate.frames.waiting.size() <= 1 || gate.quit; });
    }
    if (gate.quit)
        return;
    // The record is taken under the lock but filled without it: it isn't in the waiting queue yet,
    // and the long copy doesn't hold up the drawing thread.
    QueuedFrame* r = gate.frames.take_record();
    lock.unlock();

    r->frame = frame;
    r->generation = gate.generation.load();
    r->redraw_request = false;
    r->boot_frame = boot;
    r->field_number = gate.published_field.load();
    r->after_resimulation = gate.online_field_ran.exchange(false);
    r->recolour_list = c.board.recolour_list;
    // The key names the list's contents; it is made again only for a new list.
    if (r->recolour_list.get() != c.last_recolour_list) {
        c.last_recolour_list = r->recolour_list.get();
        c.last_recolour_key = recolour_key(r->recolour_list);
    }
    r->recolour_key = c.last_recolour_key;
    // The per-field hooks keep these; without them, a plain 4:3 frame.
    if (c.hook_state) {
        r->wide_flag = c.hook_state->aspect_patched.load();
        r->shape_mode = c.hook_state->mode_in_use.load();
        r->picture_ratio = c.hook_state->picture_ratio.load();
    } else {
        r->wide_flag = false;
        r->shape_mode = c.picture.picture_shape.load();
        r->picture_ratio = 4.0f / 3.0f;
    }
    r->wide_forced = wide_forced(c.board, r->shape_mode, r->wide_flag);
    r->choosing = choosing(c.board);
    copy_video_ram(*r, c.board);
    if (c.check_vram && r->video_ram != c.board.video_ram) {
        std::fprintf(stderr, "zk4play: video RAM copy differs\n");
        std::abort();
    }

    lock.lock();
    r->free_camera = gate.free_camera;
    std::copy(std::begin(gate.view), std::end(gate.view), std::begin(r->view));
    gate.frames.waiting.push_back(r);
    gate.wake.notify_all();
}
