// The emulation gate: the one lock and wake-up shared by the main loop, the
// emulation thread and the drawing thread, with the captured-frame queue it guards.
#pragma once

#include "board/ta.h"
#include "rend/tex_recolour.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// One captured frame with the video RAM as it was at the capture. Records are
// reused; their buffers keep their size from frame to frame.
struct QueuedFrame {
    std::int32_t generation = 0;
    bool boot_frame = false;
    bool redraw_request = false;
    bool after_resimulation = false;
    bool free_camera = false;
    float view[16] = {};
    std::int64_t field_number = 0;
    orvex2::Ta::Frame frame;  // the register block and both display lists
    std::vector<std::uint8_t> video_ram;
    std::uint32_t video_ram_stamp = 0;  // 0 = never copied
    bool wide_flag = false;
    std::int32_t shape_mode = 0;
    float picture_ratio = 4.0f / 3.0f;
    bool wide_forced = false;
    bool choosing = false;
    std::uint64_t recolour_key = 0;
    orvex2::TexRecolourList recolour_list;

    // Register 0x060's bit 24: the frame draws into texture memory.
    bool render_to_texture() const { return frame.regs[0x60 + 3] & 1; }
    std::uint32_t texture_target() const
    {
        return frame.regs[0x60] | frame.regs[0x61] << 8 | std::uint32_t(frame.regs[0x62]) << 16;
    }
};

struct FrameQueue {
    std::deque<QueuedFrame*> waiting;   // oldest first
    std::vector<QueuedFrame*> free_list;
    std::uint64_t skipped = 0;          // discarded unseen
    bool boot_frame_taken = false;

    ~FrameQueue();
    // A record from the free list, or a new one.
    QueuedFrame* take_record();
};

// How far a game behind its clock may run ahead of the last field it
// finished. Once the sound plays, a stall's fields owed beyond 2 are
// forgiven: the device has played on, and a burst would only deepen its
// queue, which the clock then works off by running slow for seconds.
// While the sound device is still held at the start, nothing is heard yet
// and the clock alone keeps the game's time: the slow first fields (the
// game's busy start, the first build of compiled code) are made up, up to
// half a second, their frames skipped unseen. The clock's own catch-up
// goes to 6 fields in a turn; fast forward runs 8 ahead.
inline constexpr int kFieldsAhead = 2;
inline constexpr int kFieldsAheadHeld = 30;

struct EmuGate {
    std::mutex mutex;
    std::condition_variable wake;

    // Guarded by the mutex.
    bool quit = false;
    bool pause_request = false;
    bool paused = false;
    std::int64_t fields_granted = 0;
    FrameQueue frames;
    // The free camera as the main thread last set it; every captured frame
    // takes a copy, so each is drawn from the view in force at its capture.
    bool free_camera = false;
    float view[16] = {};

    bool free_run = false;
    std::atomic<bool> boot_unseen{false};
    std::int64_t fields_run = 0;  // the emulation thread's; others read published_field
    std::atomic<std::int64_t> published_field{0};
    std::atomic<std::int32_t> generation{0};
    bool field_done = false;
    std::atomic<bool> fast_forward{false};
    bool first_start_pending = false;
    bool reboot_now = false;
    std::atomic<bool> save_copy_request{false};
    std::atomic<bool> save_copy_ready{false};
    std::atomic<bool> game_seen{false};
    std::atomic<bool> in_test_menu{false};
    std::atomic<bool> test_menu_left{false};
    std::atomic<bool> online_field_running{false};
    std::atomic<bool> online_field_ran{false};
    std::atomic<bool> thread_done{false};

    // Sets quit and wakes every waiter.
    void stop();
    // Asks the emulation thread to stop before its next field and waits until
    // it has (or quit). The caller ends the pause with end_pause().
    void wait_emulation_paused();
    void end_pause();
    // The grant of a turn, with the mutex held: the fields due are added, but
    // a game held (by the menu) stops at once and the fields its clock still
    // owed are dropped, so that nothing runs on behind the menu.
    void grant(int fields_due, bool held);
    // The grant of a turn whose fields an online match ran on the main
    // thread: they are the grant. The emulation thread stands aside in a
    // match, so a catch-up it began before (a slow start) ends here: no
    // frame of the match is skipped for it.
    void grant_ran(int fields_ran);
    // With the mutex held, after a clock's grant: a game that fell behind
    // its clock (a slow start, a stall) runs on from where it is, at most
    // `most` fields ahead of the last one it finished. The fields it owed
    // beyond those are forgiven, as the clock forgives a late turn's,
    // instead of coming later in one burst that floods the sound queue
    // (which is then cleared) and the pictures' queue (which drops them).
    void limit_lead(int most);

    // The thread that runs the board, with the mutex held, as a field
    // starts and once it has ended: a game more than `normal` fields behind
    // what it was granted is catching up, until it has run them all. While
    // it does, the frame of every field but the last one granted is not
    // drawn: those pictures could only queue up behind the screen (one
    // picture a turn) and be dropped, so they are skipped unseen instead.
    void field_starts(int normal);
    void field_ended();
    bool frame_unseen() const { return catching_up && fields_granted > fields_run + 1; }
    bool catching_up = false;
};
