// frame-render FRAME_FILE... OUT.png: draws frame files that board-run --frames wrote, in
// order, on the CPU renderer, and writes the last one's picture as a PNG.
#include "board/frame_file.h"
#include "tools/frame-render/picture_file.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Replays a run of frame files against one video RAM buffer and one renderer, both kept for the
// whole loop. For each file, main reads it, copies its pages into the buffer and draws, so the
// order of the arguments matters. Any unreadable file ends the program before a picture is
// written. Only the result of the last draw decides whether there is something to save.
void usage(FILE* to)
{
    std::fprintf(to, "usage: frame-render FRAME_FILE... OUT.png\n"
                     "  Draws the frame files in order and writes the last one's picture.\n"
                     "  A frame file carries only the video RAM pages changed since the frame\n"
                     "  before it, so give a run's files from its first one for whole textures.\n");
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
    // At least one frame file and the output name are needed.
    if (args.size() < 2) {
        usage(stderr);
        return 2;
    }
    std::string out = args.back();
    args.pop_back();

    // Starts at zero and is never cleared between files: a page that a file doesn't carry keeps
    // what an earlier file put there.
    std::vector<uint8_t> video_ram(size_t(orvex2::kFramePages) * orvex2::kFramePageSize, 0);
    auto pictures = std::make_unique<frame_render::FramePictures>();
    bool has_picture = false;
    for (const std::string& path : args) {
        auto file = std::make_unique<orvex2::FrameFile>();
        std::string error;
        if (!orvex2::read_frame_file(path, *file, error)) {
            std::fprintf(stderr, "frame-render: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        // Only a run's first frame carries every page; drawn after nothing,
        // a later one would find its textures black.
        if (path == args.front() && file->pages.size() != orvex2::kFramePages) {
            // Later files may carry any number of pages, as they build on the ones already
            // applied.
            std::fprintf(stderr,
                         "frame-render: %s carries %zu of the %u video RAM pages: the first frame file must be a "
                         "run's first one (a full one), which carries them all; give the files from there\n",
                         path.c_str(), file->pages.size(), orvex2::kFramePages);
            return 1;
        }
        // The pages go in before the draw, which reads its textures from this buffer.
        orvex2::apply_frame_pages(*file, video_ram.data());
        // Frames that render to a texture are drawn too, as later ones may show the result. The
        // flag is overwritten each time, so a texture frame in the middle does no harm, while one
        // at the end leaves nothing to save.
        has_picture = pictures->draw(file->frame, video_ram.data());
    }
    if (!has_picture) {
        std::fprintf(stderr, "frame-render: %s renders to a texture: it has no picture of its own\n",
                     args.back().c_str());
        return 1;
    }
    std::string error;
    if (!pictures->save(out, error)) {
        std::fprintf(stderr, "frame-render: %s\n", error.c_str());
        return 1;
    }
    const auto& r = pictures->renderer;
    std::printf("%s: %ux%u, %llu groups, %llu opaque, %llu punch-through, %llu translucent triangles\n", out.c_str(),
                r.width, r.height, static_cast<unsigned long long>(r.stat_groups),
                static_cast<unsigned long long>(r.stat_opaque), static_cast<unsigned long long>(r.stat_punch),
                static_cast<unsigned long long>(r.stat_translucent));
    return 0;
}
