// make-disc-image OUT_DIR NAME [--layout high|low] [--sector 2048|2352]
//                 [--file PATH=FILE] [--fill PATH=SIZE:SEED] [--pointer PATH=REAL]
// Writes OUT_DIR/NAME.gdi and its tracks: a data track at LBA 0, a second of
// audio, and a data track at LBA 45,000. The files go into the volume of the
// chosen layout (low: track 1, high: track 3); the other data track holds a
// volume with a filler file. --fill makes a file of SIZE pattern bytes
// (zktest::pattern_bytes with SEED); --pointer a 256-byte file that names
// REAL at byte 192.
#include "tests/support/files.h"
#include "tests/support/gdi_image.h"
#include "tests/support/iso_image.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

bool split(const std::string& arg, char sep, std::string& left, std::string& right)
{
    size_t at = arg.find(sep);
    if (at == std::string::npos)
        return false;
    left = arg.substr(0, at);
    right = arg.substr(at + 1);
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: make-disc-image OUT_DIR NAME [--layout high|low] [--sector 2048|2352] "
                         "[--file PATH=FILE] [--fill PATH=SIZE:SEED] [--pointer PATH=REAL]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    std::string out = argv[1], name = argv[2];
    bool high = true;
    uint32_t sector = 2048;
    std::vector<zktest::IsoFile> files;
    try {
        for (int i = 3; i < argc; ++i) {
            std::string arg = argv[i], left, right, size, seed;
            if (i + 1 >= argc)
                return usage();
            std::string value = argv[++i];
            if (arg == "--layout" && (value == "high" || value == "low")) {
                high = value == "high";
            } else if (arg == "--sector" && (value == "2048" || value == "2352")) {
                sector = uint32_t(std::stoul(value));
            } else if (arg == "--file" && split(value, '=', left, right)) {
                files.push_back({left, zktest::read_file(right)});
            } else if (arg == "--fill" && split(value, '=', left, right) && split(right, ':', size, seed)) {
                files.push_back({left, zktest::pattern_bytes(std::stoul(size), uint8_t(std::stoul(seed)))});
            } else if (arg == "--pointer" && split(value, '=', left, right) && right.size() <= 15) {
                std::vector<uint8_t> bytes(256, 0);
                std::copy(right.begin(), right.end(), bytes.begin() + 192);
                files.push_back({left, bytes});
            } else {
                return usage();
            }
        }

        std::vector<zktest::IsoFile> filler = {{"FILLER.TXT", zktest::pattern_bytes(5000, 7)}};
        std::vector<zktest::GdiTrack> tracks(3);
        tracks[0].lba = 0;
        tracks[0].sector_size = sector;
        tracks[0].data = zktest::make_iso(high ? filler : files, 0);

        // One second of a 440 Hz tone, 16-bit little-endian stereo, after a
        // two-second gap as on a pressed disc.
        tracks[1].lba = uint32_t(tracks[0].data.size() / 2048) + 150;
        tracks[1].audio = true;
        for (int n = 0; n < 44100; ++n) {
            int16_t left = int16_t(std::lround(8000.0 * std::sin(2 * 3.14159265358979 * 440.0 * n / 44100.0)));
            int16_t right = int16_t(-left / 2);
            for (int16_t v : {left, right}) {
                tracks[1].data.push_back(uint8_t(v));
                tracks[1].data.push_back(uint8_t(uint16_t(v) >> 8));
            }
        }

        tracks[2].lba = 45000;
        tracks[2].sector_size = sector;
        tracks[2].data = zktest::make_iso(high ? files : filler, 45000);
        zktest::write_gdi(out, name, tracks);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-disc-image: %s\n", e.what());
        return 1;
    }
    return 0;
}
