// The demo set with a game id of one of the known editions in its header,
// so that the preview accepts it, beside its orvex2.zip.
#pragma once

#include "tests/firmware/preview_demo/fight_layout.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace previewtest {

// The folders of the fixture sets: the demo, a game that only sleeps, and
// the demo that plays the way to a fight (fight_layout.h).
std::string demo_folder();
std::string idle_folder();
std::string preview_demo_folder();

// Builds (once per process and set) a copy of the set zk4cart.zip in
// `folder` whose game header names `game_id` at byte 308, in a folder of
// its own with the set's orvex2.zip; returns the zip's path.
std::string set_with_id(const std::string& folder, uint32_t game_id);

// The RAM offsets of the cartridge edition of the Zamirel id that the
// scripts play the game's part at.
inline constexpr uint32_t kModeWord = FIGHT_MODE_WORD;
inline constexpr uint32_t kSelectTable = FIGHT_SELECT_TABLE;
inline constexpr uint32_t kCursor = FIGHT_CURSOR;
inline constexpr uint32_t kStageWord = FIGHT_STAGE_WORD;
inline constexpr uint32_t kCountdown = FIGHT_COUNTDOWN;
inline constexpr uint32_t kCameraRecord = FIGHT_CAMERA_RECORD;

// Polls `done` until it holds, or gives up after `limit`.
template <typename Done> bool wait_for(Done done, std::chrono::seconds limit = std::chrono::seconds(300))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace previewtest
