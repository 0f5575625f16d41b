// CHD disc images of the DIMM board's disc sets: the track list, user-data
// sectors, the ISO 9660 look-up and the loading of a set's game file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct chd_file;

namespace orvex2 {

// A frame is 2,352 bytes of sector data followed by 96 bytes of subcode.
inline constexpr uint32_t kDiscFrameBytes = 2448;
inline constexpr uint32_t kDiscSectorBytes = 2048;
// The high-density area starts here whatever the tracks before it hold.
inline constexpr uint32_t kHighDensityLba = 45000;
// Game files above this are refused before anything is allocated for them.
inline constexpr uint64_t kGameFileCap = uint64_t{1} << 30;

class Disc {
public:
    struct Track {
        int32_t number = 0;
        std::string type;         // the metadata's TYPE word, e.g. "MODE1_RAW"
        uint32_t frames = 0;
        uint32_t pregap = 0;
        uint32_t postgap = 0;
        uint32_t chd_frame = 0;   // first frame in the CHD
        uint32_t lba = 0;         // first LBA
    };

    Disc() = default;
    ~Disc();
    Disc(const Disc&) = delete;
    Disc& operator=(const Disc&) = delete;

    // Opens a CHD and reads its track list; false with `error` set.
    bool open(const std::string& chd_path);
    // The 2,048 user-data bytes of one sector; false when no track holds the
    // LBA or the CHD cannot be read.
    bool read_sector(uint32_t lba, uint8_t* destination);

    std::string error;          // reason of the last failed open
    std::vector<Track> tracks;  // in metadata order

private:
    void close();

    chd_file* chd = nullptr;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    uint32_t cached_hunk = ~0u;
    std::vector<uint8_t> hunk_buffer;
};

// Finds a file by name in one 2,048-byte directory sector: (lba, size), or
// (0, 0) when it is not there. Names match exactly, case included, with the
// ";1" version suffix ignored.
std::pair<uint32_t, uint32_t> iso_find_file(const std::string& name, const uint8_t* directory_sector);

// Where a disc set keeps its game. High density: the volume starts at LBA
// 45,000 and the game file lies in the root directory under `game_file`.
// Low density: the volume starts at LBA 0 and the game is ROM/ROM.BIN.
struct DiscLayout {
    const char* set;
    bool high_density;
    const char* game_file;  // high density only; at most 15 characters
};

// One row per row of disc_sets (romset.h); null for a set without one.
const DiscLayout* find_disc_layout(const std::string& set);

using SectorReader = std::function<bool(uint32_t lba, uint8_t* destination)>;

// The game's file read from a disc through `read_sector`: zero-filled to a
// power of two of at least 4,096 bytes. Empty with `error` set on failure.
std::vector<uint8_t> read_game_file(const SectorReader& read_sector, bool high_density, const std::string& game_file,
                                    std::string& error);

// The game's file of the disc set named by the zip's file name, from the
// set's CHD (in a sub-folder named after the set, or beside the zip).
std::vector<uint8_t> load_disc_set(const std::string& zip_path, std::string& error);

} // namespace orvex2
