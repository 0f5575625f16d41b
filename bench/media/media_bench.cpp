// Media reading speed, printed as figures. The disc half: every sector of a
// chdman-made CHD through orvex2::Disc, then `chdman extractcd` of the same
// file, and the ratio of the two times. The cartridge half: a layout A set
// loaded by orvex2::RomBoard::load, then every member of the same zip
// extracted by Python's zipfile (or `unzip -p`), and the ratio.
#include "board/media/disc.h"
#include "board/rom_board.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Times the program's own media readers in-process against external tools on the same files. The
// disc half makes one pass on each side, while the cartridge half keeps the best of several. The
// tools' times include starting their process, and chdman's also includes writing the extracted
// files. Ratios are our time over theirs, so a figure below 1 means our reader was faster. Each
// half returns 0 or 1, and a failure in the disc half does not stop the cartridge half.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program with an argument list (no shell), its output discarded.
bool run(const std::vector<std::string>& args)
{
    // The pointers borrow the strings in args, which outlive the spawn. The list must not be
    // empty, since its first entry names the program.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output sent to /dev/null cannot block the child, so the parent can simply wait without
    // draining a pipe.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Looks the program up in PATH and returns an error number directly. A missing program may
    // show up here or as exit status 127 in the child; both give false.
    int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int disc_half(const std::string& path)
{
    orvex2::Disc disc;
    if (!disc.open(path)) {
        std::fprintf(stderr, "media_bench: %s\n", disc.error.c_str());
        return 1;
    }
    uint64_t sectors = 0, sum = 0;
    uint8_t sector[orvex2::kDiscSectorBytes];
    // Opening the disc is left out of the time; only the sector reads are measured.
    auto start = Clock::now();
    for (const auto& t : disc.tracks) {
        for (uint32_t i = 0; i < t.frames; ++i) {
            if (!disc.read_sector(t.lba + i, sector)) {
                std::fprintf(stderr, "media_bench: cannot read sector %u of %s\n", t.lba + i, path.c_str());
                return 1;
            }
            // Adds one byte of each sector, at an offset that moves on by one per sector and wraps
            // at the sector size. The total is printed, so the data read is really used.
            sum += sector[i % sizeof sector];
            ++sectors;
        }
    }
    double ours = seconds_since(start);

    std::string tmp = (std::filesystem::temp_directory_path() / "media-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so from here on tmp holds the real folder name.
    if (!mkdtemp(tmp.data())) {
        std::fprintf(stderr, "media_bench: cannot make a temporary folder\n");
        return 1;
    }
    start = Clock::now();
    bool extracted = run({"chdman", "extractcd", "-f", "-i", path, "-o", tmp + "/disc.cue", "-ob", tmp + "/disc.bin"});
    double chdman = seconds_since(start);
    std::error_code ec;
    // Runs before the result is checked, so the folder is removed after a failed extraction too.
    // The error code form keeps a failed removal from throwing.
    std::filesystem::remove_all(tmp, ec);

    std::printf("disc: %s, %zu tracks, %llu sectors (checksum %llu)\n", path.c_str(), disc.tracks.size(),
                static_cast<unsigned long long>(sectors), static_cast<unsigned long long>(sum));
    std::printf("  orvex2::Disc, every sector:  %8.3f s  %8.1f MB/s of user data\n", ours,
                double(sectors) * orvex2::kDiscSectorBytes / 1e6 / ours);
    if (!extracted) {
        std::printf("  chdman extractcd:            failed (is chdman installed?)\n");
        return 1;
    }
    std::printf("  chdman extractcd, same file: %8.3f s\n", chdman);
    // For example, 0.5 s here against 2.0 s for chdman prints 0.25.
    std::printf("  ratio (ours / chdman):       %8.2f\n", ours / chdman);
    return 0;
}

// The best of three runs of each, so that the first run's cold caches (the
// zip reader keeps the archive) do not decide the figure.
int cartridge_half(const std::string& path)
{
    double ours = 1e30;
    size_t bytes = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A new board for each attempt makes every load start from an empty object; its
        // construction and destruction fall outside the timed span.
        orvex2::RomBoard rom;
        auto start = Clock::now();
        bool loaded = rom.load(path);
        ours = std::min(ours, seconds_since(start));
        if (!loaded) {
            std::fprintf(stderr, "media_bench: %s\n", rom.error.c_str());
            return 1;
        }
        bytes = rom.game_image.size();
    }
    // With -c, Python puts the next argument in sys.argv[1], which is how the zip's path reaches
    // the script. Reading each member decompresses it in memory and writes nothing to disk.
    const std::string script = "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1])\n"
                               "for n in z.namelist(): z.read(n)\n";
    const char* tool = "python3 zipfile";
    double theirs = 1e30;
    bool extracted = true;
    for (int attempt = 0; attempt < 3 && extracted; ++attempt) {
        auto start = Clock::now();
        extracted = run({"python3", "-c", script, path});
        if (!extracted && attempt == 0) {
            tool = "unzip -p";
            extracted = run({"unzip", "-p", path});
        }
        theirs = std::min(theirs, seconds_since(start));
    }

    std::printf("cartridge: %s, %zu bytes of game image\n", path.c_str(), bytes);
    std::printf("  RomBoard::load:              %8.3f s  %8.1f MB/s\n", ours, double(bytes) / 1e6 / ours);
    if (!extracted) {
        std::printf("  zip extraction:              failed (is python3 or unzip installed?)\n");
        return 1;
    }
    std::printf("  %-28s %8.3f s\n", (std::string(tool) + ", same zip:").c_str(), theirs);
    std::printf("  ratio (ours / theirs):       %8.2f\n", ours / theirs);
    return 0;
}

} // namespace

// media_bench [DISC.chd [CART.zip]]
int main(int argc, char** argv)
{
    const std::string fixtures = std::string(ZK_BINARY_DIR) + "/fixtures";
    std::string disc = argc > 1 ? argv[1] : fixtures + "/bench/bench.chd";
    std::string cart = argc > 2 ? argv[2] : fixtures + "/cart/a/zk4cart.zip";
    int status = disc_half(disc);
    // The bitwise or still calls cartridge_half when the disc half failed, and the exit status is
    // 1 if either half failed.
    return cartridge_half(cart) | status;
}
