// CHD disc images: track list, sectors, ISO 9660 look-up and the game file.
#include "board/media/disc.h"

#include "board/media/romset.h"
#include "platform/chd/chd.h"

#include <cstdio>
#include <cstring>

namespace orvex2 {
namespace {

// Which layout each disc set uses and the name of its game file are not
// known here: neutral placeholders, one per row of disc_sets.
const DiscLayout disc_layouts[] = {
    {"zk4halvn", true, "PLACEHOLDER.BIN"},
    {"zk4halvnd", true, "PLACEHOLDER.BIN"},
    {"zk4halvna", true, "PLACEHOLDER.BIN"},
    {"zk4zam", true, "PLACEHOLDER.BIN"},
    {"zk4zamb", true, "PLACEHOLDER.BIN"},
    {"zk4zama", true, "PLACEHOLDER.BIN"},
    {"zk4", true, "PLACEHOLDER.BIN"},
    {"zk4b", true, "PLACEHOLDER.BIN"},
    {"zk4o", true, "PLACEHOLDER.BIN"},
};

constexpr uint32_t kLowDensityLba = 0;
constexpr uint32_t kVolumeDescriptorSector = 16;  // into the volume
constexpr uint32_t kMetadataText = 256;
constexpr size_t kPointerFileSize = 256;           // a file that names the real game file

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string sector_error(uint64_t lba)
{
    return "cannot read sector " + std::to_string(lba) + " of the disc";
}

} // namespace

Disc::~Disc()
{
    close();
}

void Disc::close()
{
    if (chd)
        chd_close(chd);
    chd = nullptr;
    tracks.clear();
    hunk_bytes = frames_per_hunk = 0;
    cached_hunk = ~0u;
    hunk_buffer.clear();
}

bool Disc::open(const std::string& chd_path)
{
    close();
    chd_error err = chd_open(chd_path.c_str(), CHD_OPEN_READ, nullptr, &chd);
    if (err != CHDERR_NONE) {
        chd = nullptr;
        error = "cannot open " + chd_path + ": " + chd_error_string(err);
        return false;
    }
    hunk_bytes = chd_get_header(chd)->hunkbytes;
    // Sectors are found by dividing by the frames in a hunk, so a hunk must
    // hold whole frames, at least one.
    if (hunk_bytes == 0 || hunk_bytes % kDiscFrameBytes != 0) {
        error = chd_path + ": the hunk size of " + std::to_string(hunk_bytes)
                + " bytes is not a multiple of 2,448 (not a disc image)";
        close();
        return false;
    }
    frames_per_hunk = hunk_bytes / kDiscFrameBytes;
    hunk_buffer.assign(hunk_bytes, 0);
    cached_hunk = ~0u;

    uint32_t next_lba = 0, next_frame = 0;
    for (uint32_t index = 0;; ++index) {
        // One byte short of the buffer, so the text always ends in a zero.
        char text[kMetadataText] = {};
        if (chd_get_metadata(chd, GDROM_TRACK_METADATA_TAG, index, text, sizeof text - 1, nullptr, nullptr, nullptr)
            != CHDERR_NONE)
            break;
        int number = 0, frames = 0, pad = 0, pregap = 0, postgap = 0;
        char type[64] = {}, subtype[64] = {}, pgtype[64] = {}, pgsub[64] = {};
        int fields = std::sscanf(text,
                                 "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PAD:%d PREGAP:%d PGTYPE:%63s "
                                 "PGSUB:%63s POSTGAP:%d",
                                 &number, type, subtype, &frames, &pad, &pregap, pgtype, pgsub, &postgap);
        if (fields < 4)
            break;
        Track t;
        t.number = number;
        t.type = type;
        t.frames = uint32_t(frames);
        t.pregap = uint32_t(pregap);
        t.postgap = uint32_t(postgap);
        t.lba = number == 3 ? kHighDensityLba : next_lba;
        t.chd_frame = next_frame;
        // Each track fills whole groups of four frames in the CHD.
        next_lba = t.lba + t.frames;
        next_frame = t.chd_frame + ((t.frames + 3) & ~3u);
        tracks.push_back(std::move(t));
    }
    if (tracks.empty()) {
        error = chd_path + ": not a disc image (no disc track list)";
        close();
        return false;
    }
    return true;
}

bool Disc::read_sector(uint32_t lba, uint8_t* destination)
{
    if (!chd)
        return false;
    // 64-bit sums: a damaged track list must not wrap onto another track.
    const Track* track = nullptr;
    for (const Track& t : tracks) {
        if (lba >= t.lba && uint64_t(lba) < uint64_t(t.lba) + t.frames) {
            track = &t;
            break;
        }
    }
    if (!track)
        return false;
    uint64_t frame = uint64_t(lba - track->lba) + track->chd_frame;
    uint64_t hunk = frame / frames_per_hunk;
    if (hunk >= ~0u)
        return false;
    if (hunk != cached_hunk) {
        if (chd_read(chd, uint32_t(hunk), hunk_buffer.data()) != CHDERR_NONE) {
            // The buffer may hold part of the failed hunk, so nothing is cached.
            cached_hunk = ~0u;
            return false;
        }
        cached_hunk = uint32_t(hunk);
    }
    size_t offset = size_t(frame % frames_per_hunk) * kDiscFrameBytes;
    // A raw sector begins with 12 bytes of sync and a 4-byte header.
    if (track->type.find("RAW") != std::string::npos)
        offset += 16;
    std::memcpy(destination, hunk_buffer.data() + offset, kDiscSectorBytes);
    return true;
}

std::pair<uint32_t, uint32_t> iso_find_file(const std::string& name, const uint8_t* sector)
{
    size_t offset = 0;
    while (offset < kDiscSectorBytes) {
        const uint8_t* record = sector + offset;
        size_t length = record[0];
        // Length 0 ends the records; one too short for its fixed part, or
        // passing the sector's end, is damage and ends the walk too.
        if (length < 33 || offset + length > kDiscSectorBytes)
            break;
        size_t name_length = record[32];
        if (33 + name_length > length)
            break;
        if (!(record[25] & 0x02)) {
            const char* id = reinterpret_cast<const char*>(record + 33);
            size_t id_length = name_length;
            if (const void* semicolon = std::memchr(id, ';', name_length))
                id_length = size_t(static_cast<const char*>(semicolon) - id);
            if (id_length == name.size() && std::memcmp(id, name.data(), id_length) == 0)
                return {le32(record + 2), le32(record + 10)};
        }
        offset += length;
    }
    return {0, 0};
}

const DiscLayout* find_disc_layout(const std::string& set)
{
    for (const auto& row : disc_layouts) {
        if (set == row.set)
            return &row;
    }
    return nullptr;
}

std::vector<uint8_t> read_game_file(const SectorReader& read_sector, bool high_density, const std::string& game_file,
                                    std::string& error)
{
    uint8_t descriptor[kDiscSectorBytes];
    uint32_t volume = high_density ? kHighDensityLba : kLowDensityLba;
    if (!read_sector(volume + kVolumeDescriptorSector, descriptor)) {
        error = "cannot read the disc's volume descriptor";
        return {};
    }
    if (std::memcmp(descriptor + 1, "CD001", 5) != 0) {
        error = "the disc's volume descriptor is not where expected";
        return {};
    }
    uint8_t path_table[kDiscSectorBytes];
    if (!read_sector(le32(descriptor + 140), path_table)) {
        error = "cannot read the disc's path table";
        return {};
    }

    uint8_t directory[kDiscSectorBytes] = {};
    std::string name;
    if (!high_density) {
        name = "ROM.BIN";
        // Records: name length, extended-attribute length, extent, parent, name, pad to even.
        for (size_t offset = 0; offset < kDiscSectorBytes;) {
            const uint8_t* record = path_table + offset;
            size_t length = record[0];
            if (length == 0 || offset + 8 + length > kDiscSectorBytes)
                break;
            if (length == 3 && std::memcmp(record + 8, "ROM", 3) == 0) {
                uint32_t lba = le32(record + 2);
                if (!read_sector(lba, directory)) {
                    error = sector_error(lba);
                    return {};
                }
                break;
            }
            offset += 8 + length + (length & 1);
        }
    } else {
        name = game_file;
        // The first path-table record is the root directory.
        uint32_t root = le32(path_table + 2);
        if (!read_sector(root, directory)) {
            error = sector_error(root);
            return {};
        }
        auto [lba, size] = iso_find_file(name, directory);
        if (lba != 0 && size == kPointerFileSize) {
            // A 256-byte file in its place names the real one at bytes 192-206.
            uint8_t pointer[kDiscSectorBytes];
            if (!read_sector(lba, pointer)) {
                error = sector_error(lba);
                return {};
            }
            const char* text = reinterpret_cast<const char*>(pointer + 192);
            name.assign(text, strnlen(text, 15));
        }
    }

    auto [lba, size] = iso_find_file(name, directory);
    if (lba == 0) {
        error = "the game's file " + name + " was not found on the disc";
        return {};
    }
    if (size > kGameFileCap) {
        error = "the game's file " + name + " is larger than 1 GiB";
        return {};
    }
    uint64_t rounded = (uint64_t(size) + kDiscSectorBytes - 1) / kDiscSectorBytes * kDiscSectorBytes;
    uint64_t image = 4096;
    while (image < rounded)
        image <<= 1;
    // Filled sector by sector, so a damaged size costs nothing until its
    // sectors really read.
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(image));
    uint8_t sector[kDiscSectorBytes];
    for (uint64_t i = 0; i < rounded / kDiscSectorBytes; ++i) {
        uint64_t at = uint64_t(lba) + i;
        if (at > ~0u || !read_sector(uint32_t(at), sector)) {
            error = sector_error(at);
            return {};
        }
        bytes.insert(bytes.end(), sector, sector + kDiscSectorBytes);
    }
    bytes.resize(size_t(image), 0);
    return bytes;
}

std::vector<uint8_t> load_disc_set(const std::string& zip_path, std::string& error)
{
    std::string folder = romset::folder_of(zip_path);
    std::string name = rom_set_name(zip_path);
    const DiscSet* row = name.empty() ? nullptr : find_disc_set(name);
    const DiscLayout* layout = name.empty() ? nullptr : find_disc_layout(name);
    if (!row || !layout) {
        error = name + " is not a disc set this build knows";
        return {};
    }
    std::string image = row->image;
    Disc disc;
    if (!disc.open(folder + name + "/" + image + ".chd") && !disc.open(folder + image + ".chd")) {
        error = "the disc image " + image + ".chd was not found in " + folder + name + "/ or " + folder;
        return {};
    }
    return read_game_file([&disc](uint32_t lba, uint8_t* out) { return disc.read_sector(lba, out); },
                          layout->high_density, layout->game_file, error);
}

} // namespace orvex2
