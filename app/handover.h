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
};

// The callback installed in the board's tile accelerator.
void hand_over(HandoverContext& c, const orvex2::Ta::Frame& frame);

// Takes the frames that may go out of `waiting` (to the free list), counting
// them as skipped. `new_rtt` and `new_target` describe the frame arriving.
void drop_waiting(FrameQueue& queue, bool net_draw, bool new_rtt, std::uint32_t new_target);

// Brings the record's video RAM copy up to date: only pages written since
// its last copy, in runs; all of it the first time.
void copy_video_ram(QueuedFrame& record, orvex2::Board& board);
