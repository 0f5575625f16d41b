// Captured frames for the raster benchmarks.
#include "bench/raster/frame_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace benchframes {

// Turns the benchmarks' arguments into a list of frame files and folds those files into one video
// RAM image. The mains call parse_options first, hand the files and folder it stored to
// frame_paths, and give the joined list to load_frames. Errors are printed under the caller's name
// and returned, so main picks the exit code.
int parse_options(int argc, char** argv, Options& o, const char* who)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // A value option given last, with nothing after it, fails the `i + 1 < argc` test and
        // falls to the dash branch, which prints the usage and returns 2.
        if ((a == "--pictures" || a == "--scene" || a == "--shape" || a == "--frames") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--pictures")
                o.pictures = std::max(1, std::atoi(v.c_str()));
            else if (a == "--shape")
                o.shape = std::clamp(std::atoi(v.c_str()), 0, 4);
            else if (a == "--scene")
                o.only = v;
            else
                o.dir = v;
        } else if (a == "--help" || a == "-h" || (!a.empty() && a[0] == '-')) {
            const bool help = a == "--help" || a == "-h";
            std::fprintf(help ? stdout : stderr,
                         "usage: %s [--pictures N] [--scene NAME] [--shape S] [--frames DIR | FRAME_FILE...]\n", who);
            return help ? 0 : 2;
        } else {
            o.files.push_back(a);
        }
    }
    return -1;
}

bool frame_paths(const std::vector<std::string>& files, const std::string& dir, std::vector<std::string>& out,
                 const char* who)
{
    out = files;
    if (dir.empty())
        return true;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("frame-", 0) == 0 && entry.path().extension() == ".bin")
            out.push_back(entry.path().string());
    }
    if (ec) {
        std::fprintf(stderr, "%s: %s: %s\n", who, dir.c_str(), ec.message().c_str());
        return false;
    }
    // Directory order is unspecified, so the folder's part is sorted; the files given by hand keep
    // their order ahead of it.
    std::sort(out.begin() + std::ptrdiff_t(files.size()), out.end());
    return true;
}

bool load_frames(const std::vector<std::string>& paths, orvex2::FrameFile& last, std::vector<uint8_t>& video_ram,
                 const char* who)
{
    // Starting from zeros makes the result depend on the listed files alone.
    video_ram.assign(size_t(orvex2::kFramePages) * orvex2::kFramePageSize, 0);
    for (const std::string& path : paths) {
        std::string error;
        if (!orvex2::read_frame_file(path, last, error)) {
            std::fprintf(stderr, "%s: %s: %s\n", who, path.c_str(), error.c_str());
            return false;
        }
        orvex2::apply_frame_pages(last, video_ram.data());
    }
    // An empty list gives false without a message; both mains check for it beforehand.
    return !paths.empty();
}

} // namespace benchframes
