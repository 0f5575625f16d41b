// .gdi descriptions and raw Mode 1 sectors for disc fixtures.
#include "tests/support/gdi_image.h"

#include "platform/chd/cd_sector.h"
#include "tests/support/files.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace zktest {
namespace {

// The EDC is a CRC-32 (polynomial 0x8001801B, reflected) over sync, header and data.
uint32_t edc(const uint8_t* data, size_t size)
{
    // Built once, on the first call. Each entry is what eight single-bit steps do to one byte
    // value, so the loop below can take a whole byte at a time; 0xD8018001 is the polynomial with
    // its bits reversed.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t e = i;
            for (int b = 0; b < 8; ++b)
                e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
            t[i] = e;
        }
        return t;
    }();
    uint32_t e = 0;
    for (size_t i = 0; i < size; ++i)
        e = (e >> 8) ^ table[(e ^ data[i]) & 0xff];
    return e;
}

uint8_t bcd(uint32_t v)
{
    // Puts the tens in the high nibble, so 59 becomes 0x59. The value must stay below 100 to fit.
    return uint8_t((v / 10) << 4 | (v % 10));
}

} // namespace

std::vector<uint8_t> mode1_raw_sector(uint32_t lba, const uint8_t* user_data)
{
    std::vector<uint8_t> s(2352, 0);
    std::memcpy(s.data(), chd::cd_sync_header, sizeof chd::cd_sync_header);
    // The header's address counts the 2-second lead-in (150 frames).
    uint32_t a = lba + 150;
    // Minute, second and frame, at 75 frames a second and 4,500 a minute: LBA 0 becomes 00:02:00
    // and LBA 45000 becomes 10:02:00.
    s[12] = bcd(a / 4500);
    s[13] = bcd(a / 75 % 60);
    s[14] = bcd(a % 75);
    s[15] = 1;
    std::memcpy(&s[16], user_data, 2048);
    // Covers 12 sync, 4 header and 2,048 data bytes, so those must be in place first. The parity
    // comes last because it also protects these four EDC bytes.
    uint32_t e = edc(s.data(), 2064);
    for (int i = 0; i < 4; ++i)
        s[size_t(2064 + i)] = uint8_t(e >> (8 * i));
    chd::cd_ecc_generate(s.data());
    return s;
}

std::string gdi_track_file(int number, bool audio)
{
    char name[32];
    std::snprintf(name, sizeof name, "track%02d.%s", number, audio ? "raw" : "bin");
    return name;
}

void write_gdi(const std::string& folder, const std::string& name, const std::vector<GdiTrack>& tracks)
{
    std::string gdi = std::to_string(tracks.size()) + "\n";
    for (size_t i = 0; i < tracks.size(); ++i) {
        const GdiTrack& t = tracks[i];
        int number = int(i) + 1;
        std::string file = gdi_track_file(number, t.audio);
        std::vector<uint8_t> bytes;
        // Audio tracks ignore sector_size, both for the padding and in the description line.
        uint32_t size = t.audio ? 2352 : t.sector_size;
        if (t.audio || t.sector_size == 2048) {
            bytes = t.data;
            bytes.resize((bytes.size() + size - 1) / size * size, 0);
        } else {
            std::vector<uint8_t> user = t.data;
            user.resize((user.size() + 2047) / 2048 * 2048, 0);
            for (size_t s = 0; s < user.size() / 2048; ++s) {
                // Every raw sector carries its own address, counted up from the track's LBA.
                auto sector = mode1_raw_sector(t.lba + uint32_t(s), &user[s * 2048]);
                bytes.insert(bytes.end(), sector.begin(), sector.end());
            }
        }
        write_file(folder + "/" + file, bytes);
        gdi += std::to_string(number) + " " + std::to_string(t.lba) + " " + (t.audio ? "0" : "4") + " "
               + std::to_string(size) + " " + file + " 0\n";
    }
    write_text(folder + "/" + name + ".gdi", gdi);
}

} // namespace zktest
