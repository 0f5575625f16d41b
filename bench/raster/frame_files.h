// Captured frames for the raster benchmarks: the frame files that
// `board-run --frames DIR` writes, applied in order as frame-render does.
#pragma once

#include "board/frame_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace benchframes {

// The raster benchmarks' command line:
//   [--pictures N] [--scene NAME] [--shape S] [--frames DIR | FRAME_FILE...]
struct Options {
    int pictures = 20;
    int shape = 0;
    std::string only;
    std::string dir;
    std::vector<std::string> files;
};

// Fills `o`; returns -1 to go on, else the exit code (0 after --help,
// 2 after a usage error, with the usage line printed).
int parse_options(int argc, char** argv, Options& o, const char* who);

// The frame files given, then every frame-*.bin of `dir` in name order
// (none when `dir` is empty). Says why on standard error when the folder
// can't be listed, beginning with `who`.
bool frame_paths(const std::vector<std::string>& files, const std::string& dir, std::vector<std::string>& out,
                 const char* who);

// Reads the files in order, laying each one's pages over `video_ram`
// (kFramePages x kFramePageSize bytes); `last` keeps the last one.
bool load_frames(const std::vector<std::string>& paths, orvex2::FrameFile& last, std::vector<uint8_t>& video_ram,
                 const char* who);

} // namespace benchframes
