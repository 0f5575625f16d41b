// The recording pipe.
#include "app/recording.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Pipes the window's pixels into an ffmpeg process while the test clock is inside the range given
// by ZK4PLAY_RECORD. turn() does the work: the first frame read inside the range starts the
// encoder, later ones are written to the same pipe, and the first turn past the range closes it
// and waits for the encoder. An empty file name in the window means there is nothing to record, or
// nothing more.
extern char** environ;

RecordWindow parse_record(const char* value)
{
    RecordWindow w;
    if (!value)
        return w;
    const std::string v = value;
    const size_t first = v.find(':');
    const size_t second = first == std::string::npos ? first : v.find(':', first + 1);
    if (second == std::string::npos)
        return w;
    // Each number ends at its ':', and the file is all that follows the second one:
    // "100:250:a:b.mp4" gives 100, 250 and "a:b.mp4".
    w.from = std::strtoull(v.c_str(), nullptr, 10);
    w.to = std::strtoull(v.c_str() + first + 1, nullptr, 10);
    w.file = v.substr(second + 1);
    return w;
}

std::vector<std::string> encoder_arguments(int w, int h, const char* fps_text, const char* width_text, bool steady,
                                           bool hw, const std::string& file)
{
    // Text that isn't a number reads as 0 and is raised to the lower limit; only a missing
    // variable gives the default.
    const int fps = std::clamp(fps_text ? std::atoi(fps_text) : 30, 1, 240);
    const int width = std::clamp(width_text ? std::atoi(width_text) : 1280, 64, 7680);
    std::vector<std::string> a = {"ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                                  std::to_string(w) + "x" + std::to_string(h)};
    // Steady gives each frame 1/fps seconds however late it came. Otherwise frames are stamped on
    // arrival and the fps filter below evens them out.
    if (steady) {
        a.insert(a.end(), {"-framerate", std::to_string(fps)});
    } else {
        a.insert(a.end(), {"-use_wallclock_as_timestamps", "1"});
    }
    // A height of -2 follows the proportions, rounded to an even number as yuv420p needs:
    // 1920x1080 at width 1280 gives 720.
    a.insert(a.end(), {"-i", "-", "-vf", "scale=" + std::to_string(width) + ":-2" +
                                             (steady ? "" : ",fps=" + std::to_string(fps))});
    if (hw)
        a.insert(a.end(), {"-c:v", "h264_videotoolbox", "-b:v", "80M", "-pix_fmt", "yuv420p"});
    else
        a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "14", "-pix_fmt", "yuv420p"});
    // The file is one argument as it stands: no shell reads it.
    a.push_back(file);
    return a;
}

Recording::Recording() : window(parse_record(std::getenv("ZK4PLAY_RECORD"))) {}

Recording::~Recording() = default;

bool Recording::start(int w, int h)
{
    const std::vector<std::string> args =
        encoder_arguments(w, h, std::getenv("ZK4PLAY_RECORD_FPS"), std::getenv("ZK4PLAY_RECORD_W"),
                          std::getenv("ZK4PLAY_RECORD_STEADY") != nullptr, std::getenv("ZK4PLAY_RECORD_HW") != nullptr,
                          window.file);
    std::fprintf(stderr, "(test) recording to %s\n", window.file.c_str());
    int fds[2];
    // Close-on-exec keeps the write end out of the encoder. If it held a copy, it would never see
    // its input end, and close() would wait forever.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 0 doesn't carry the close-on-exec flag, so it survives into the
    // encoder.
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Returns the error number itself and doesn't set errno, hence strerror(failed) below.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (failed) {
        // A missing encoder is said, not waited for.
        std::fprintf(stderr, "recording: the encoder %s can't be started: %s\n", argv[0], std::strerror(failed));
        ::close(fds[1]);
        return false;
    }
    // An encoder that ends early must not end the program with it.
    std::signal(SIGPIPE, SIG_IGN);
    pipe = ::fdopen(fds[1], "wb");
    // Closing the write end first ends the encoder's input, so the wait can finish.
    if (!pipe) {
        ::close(fds[1]);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    encoder = pid;
    return true;
}

void Recording::close()
{
    if (pipe) {
        // Flushes the last frame and ends the encoder's input; this has to come before the wait.
        std::fclose(pipe);
        pipe = nullptr;
        // Waits for the encoder to finish the file.
        int status = 0;
        while (::waitpid(encoder, &status, 0) < 0 && errno == EINTR) {
        }
        encoder = -1;
    }
    // From here on turn() returns at once.
    window.file.clear();
    std::fprintf(stderr, "(test) recorded\n");
}

void Recording::turn(SDL_Renderer* renderer, std::uint64_t t)
{
    if (window.file.empty())
        return;
    if (t > window.to) {
        // With FROM above TO, as in 200:100, nothing is recorded: turns 101 to 199 pass by and
        // turn 200 closes the window.
        if (pipe || t >= window.from)
            close();
        return;
    }
    if (t < window.from)
        return;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0)
        return;
    // Red, green, blue and alpha bytes in memory, rows top first, no gaps.
    frame.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, frame.data(), w * 4) != 0)
        return;
    // The encoder starts only once a frame has been read, because its arguments need the frame's
    // size.
    if (!pipe && !start(w, h))
        return;
    // Write errors are the encoder's business: the frame is simply lost.
    std::fwrite(frame.data(), 1, frame.size(), pipe);
}
