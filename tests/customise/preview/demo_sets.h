// The demo set with a game id of one of the known editions in its header,
// so that the preview accepts it, beside its orvex2.zip.
#pragma once

#include <cstdint>
#include <string>

namespace previewtest {

// The folders of the fixture sets: the demo and a game that only sleeps.
std::string demo_folder();
std::string idle_folder();

// Builds (once per process and set) a copy of the set zk4cart.zip in
// `folder` whose game header names `game_id` at byte 308, in a folder of
// its own with the set's orvex2.zip; returns the zip's path.
std::string set_with_id(const std::string& folder, uint32_t game_id);

// The RAM offsets of the cartridge edition of the Zamirel id that the
// scripts below play the game's part at.
inline constexpr uint32_t kModeWord = 0x1F3184;
inline constexpr uint32_t kSelectTable = 0x247B84;
inline constexpr uint32_t kCursor = 0x31475C;
inline constexpr uint32_t kStageWord = 0x241D2C;
inline constexpr uint32_t kCountdown = 0x241B78;
inline constexpr uint32_t kCameraRecord = 0x30EAF8;

} // namespace previewtest
