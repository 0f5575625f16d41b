// Writes .gdi disc descriptions with their track files, the input that
// `chdman createcd` turns into disc CHDs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zktest {

struct GdiTrack {
    uint32_t lba = 0;
    bool audio = false;
    // Data tracks: 2048 (user data only) or 2352 (raw Mode 1 sectors made
    // here with sync, header, EDC and parity). Audio tracks are always 2352.
    uint32_t sector_size = 2048;
    // Data tracks: user data, 2,048 bytes a sector; audio: 16-bit little-endian
    // stereo samples, 2,352 bytes a sector. Padded with zeros to whole sectors.
    std::vector<uint8_t> data;
};

// Writes folder/NAME.gdi and folder/trackNN.bin (data) or trackNN.raw (audio).
void write_gdi(const std::string& folder, const std::string& name, const std::vector<GdiTrack>& tracks);

// The file name write_gdi gives a track (number from 1).
std::string gdi_track_file(int number, bool audio);

// A complete 2,352-byte Mode 1 sector at `lba` around 2,048 bytes of user data.
std::vector<uint8_t> mode1_raw_sector(uint32_t lba, const uint8_t* user_data);

} // namespace zktest
