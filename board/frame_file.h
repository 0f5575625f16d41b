// Captured frames as files: what a render start handed over, with the video
// RAM pages changed since the previous frame, so that frames can be fed to
// the renderer away from the board. The layout is in frame_file.cpp.
#pragma once

#include "board/ta.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvex2 {

inline constexpr uint32_t kFramePageSize = 4096;
inline constexpr uint32_t kFramePages = 4096;  // 16 MB of video RAM
// Files beyond this are refused before they are read.
inline constexpr uint64_t kMaxFrameFile = uint64_t{1} << 30;

struct FrameFile {
    uint64_t cycle = 0;  // the SH-4 cycle of the render start
    Ta::Frame frame;
    std::vector<uint32_t> pages;      // page numbers, ascending
    std::vector<uint8_t> page_bytes;  // 4,096 bytes per page, in `pages` order
};

// The file's bytes for a frame and the given pages of `video_ram` (16 MB, in
// its 64-bit layout). `pages` must be ascending and below kFramePages.
std::vector<uint8_t> encode_frame_file(const Ta::Frame& frame, uint64_t cycle, const uint8_t* video_ram,
                                       const std::vector<uint32_t>& pages);
// Checks everything before it fills `out`; false and the reason otherwise.
bool decode_frame_file(const uint8_t* data, size_t size, FrameFile& out, std::string& error);

// Writes the bytes through a temporary name; false and the reason otherwise.
bool write_frame_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
bool read_frame_file(const std::string& path, FrameFile& out, std::string& error);

// Lays the file's pages over a 16 MB video RAM image: applied in order from
// a zeroed image, a run's files rebuild the video RAM of each frame.
void apply_frame_pages(const FrameFile& file, uint8_t* video_ram);

} // namespace orvex2
