// The frame hand-over: each frame the board captures at a render start is
// copied with the video RAM into a queued record for the drawing thread, so
// that drawing never falls more than one frame behind.
#pragma once

#include "app/game_hooks.h"
#include "app/display.h"
#include "app/emu_gate.h"
#include "board/board.h"

#include <atomic>

struct HandoverContext {
    EmuGate& gate;
    orvex2::Board& board;
    const PictureValues& picture;
    const std::atomic<bool>& net_draw;
    // Recording or lockstep: every frame is kept, the board waits for room.
    bool keep_every_frame = false;
    bool check_vram = false;
    // The boot frame warms up the GPU's surfaces: only with the 3D on a GPU device.
    bool gpu_device = false;
    // The per-field hooks' shape, ratio and wide flag; null before they run.
    const GameHookState* hook_state = nullptr;
    // The last recolour list seen and its key (the board's thread's own).
    const void* last_recolour_list = nullptr;
    std::uint64_t last_recolour_key = 0;
};

// The callback installed in the board's tile accelerator.
void hand_over(HandoverContext& c, const orvex2::Ta::Frame& frame);

// Takes the frames that may go out of `waiting` (to the free list), counting
// them as skipped. `new_rtt` and `new_target` describe the frame arriving.
// A key of the recolour list's contents: 0 for none.
std::uint64_t recolour_key(const orvex2::TexRecolourList& list);
// A frame the front end shows wide though the game reports a 4:3 screen.
bool wide_forced(const orvex2::Board& board, int shape_mode, bool wide_flag);
// The game shows its fighter select.
bool choosing(const orvex2::Board& board);
void drop_waiting(FrameQueue& queue, bool net_draw, bool new_rtt, std::uint32_t new_target);

// Brings the record's video RAM copy up to date: only pages written since
// its last copy, in runs; all of it the first time.
void copy_video_ram(QueuedFrame& record, orvex2::Board& board);
