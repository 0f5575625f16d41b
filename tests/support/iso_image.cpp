// A minimal ISO 9660 writer for disc fixtures.
#include "tests/support/iso_image.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace zktest {
namespace {

// Lays out a volume in one growing image: fixed sectors for descriptors, path tables and
// directories come first, and files are appended behind them. make_iso groups the files by
// directory, gives each directory a sector, then writes the directories, and writing one is what
// places its files. The primary descriptor is filled late because it needs the final image size.
// Addresses stored in the volume include base_lba, while positions inside the image do not.
void put_le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void put_be32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (24 - 8 * i));
}

// ISO 9660 stores most numbers twice, little-endian then big-endian.
void put_both32(uint8_t* p, uint32_t v)
{
    put_le32(p, v);
    put_be32(p + 4, v);
}

// The 16-bit form of the same double storage: 2048 (0x0800) becomes 00 08 08 00.
void put_both16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// Fills the field with spaces and cuts longer text at the width; no terminating zero is written.
void put_text(uint8_t* p, size_t width, const std::string& text)
{
    std::memset(p, ' ', width);
    std::memcpy(p, text.data(), std::min(width, text.size()));
}

std::vector<uint8_t> record(const uint8_t* id, size_t id_length, uint32_t lba, uint32_t size, bool directory)
{
    // A record has 33 fixed bytes plus the name, and a pad byte keeps its length even: a 7-byte
    // name gives 40 without padding, an 8-byte name gives 42 with it. The total must fit the
    // single length byte.
    size_t length = 33 + id_length + (id_length % 2 == 0 ? 1 : 0);
    std::vector<uint8_t> r(length, 0);
    r[0] = uint8_t(length);
    put_both32(&r[2], lba);
    put_both32(&r[10], size);
    r[18] = 126;  // recorded 2026-01-01 00:00:00
    r[19] = 1;
    r[20] = 1;
    r[25] = directory ? 0x02 : 0x00;
    put_both16(&r[28], 1);
    r[32] = uint8_t(id_length);
    std::memcpy(&r[33], id, id_length);
    return r;
}

// Holds pointers into the caller's file list, so that list must stay unchanged while make_iso
// runs. files and names run in parallel: the same index means the same file.
struct Directory {
    std::string name;                 // empty for the root
    uint32_t lba = 0;
    std::vector<const IsoFile*> files;
    std::vector<std::string> names;   // the files' names inside the directory
};

} // namespace

std::vector<uint8_t> iso_directory_record(const std::string& name, uint32_t lba, uint32_t size, bool directory)
{
    std::string id = directory ? name : name + ";1";
    return record(reinterpret_cast<const uint8_t*>(id.data()), id.size(), lba, size, directory);
}

std::vector<uint8_t> make_iso(const std::vector<IsoFile>& files, uint32_t base_lba)
{
    // Sub-directories in name order after the root.
    std::map<std::string, Directory> subdirs;
    Directory root;
    for (const IsoFile& f : files) {
        // Only the first slash splits the path; what follows it is taken whole as the file's name.
        size_t slash = f.path.find('/');
        Directory& d = slash == std::string::npos ? root : subdirs[f.path.substr(0, slash)];
        if (slash != std::string::npos)
            d.name = f.path.substr(0, slash);
        d.files.push_back(&f);
        d.names.push_back(slash == std::string::npos ? f.path : f.path.substr(slash + 1));
    }

    const uint32_t pvd = 16, path_l = 18, path_m = 19, root_sector = 20;
    root.lba = base_lba + root_sector;
    uint32_t next = root_sector + 1;
    for (auto& [name, d] : subdirs)
        d.lba = base_lba + next++;
    // The fixed sectors exist before the first file is placed, so files start right behind the
    // last directory and directories can be filled in afterwards.
    std::vector<uint8_t> image(size_t(next) * kIsoSector, 0);
    auto place_file = [&](const IsoFile& f) {
        uint32_t lba = base_lba + uint32_t(image.size() / kIsoSector);
        // An empty file still takes one sector and so gets an address of its own; 2,049 bytes take
        // two. The image stays a whole number of sectors, which the next file's address relies on.
        size_t sectors = std::max<size_t>(1, (f.data.size() + kIsoSector - 1) / kIsoSector);
        size_t at = image.size();
        image.resize(at + sectors * kIsoSector, 0);
        std::copy(f.data.begin(), f.data.end(), image.begin() + long(at));
        return lba;
    };

    // Files are placed while their directory is built, because each record needs its file's LBA.
    // Placing one may reallocate the image, so the directory is gathered in a separate buffer and
    // copied in by offset at the end.
    auto write_directory = [&](const Directory& d, uint32_t parent_lba) {
        std::vector<uint8_t> bytes;
        const uint8_t self = 0, up = 1;
        auto add = [&](const std::vector<uint8_t>& r) { bytes.insert(bytes.end(), r.begin(), r.end()); };
        add(record(&self, 1, d.lba, kIsoSector, true));
        add(record(&up, 1, parent_lba, kIsoSector, true));
        std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
        if (&d == &root) {
            for (auto& [name, sub] : subdirs)
                entries.emplace_back(name, iso_directory_record(name, sub.lba, kIsoSector, true));
        }
        for (size_t i = 0; i < d.files.size(); ++i) {
            uint32_t lba = place_file(*d.files[i]);
            entries.emplace_back(d.names[i], iso_directory_record(d.names[i], lba, uint32_t(d.files[i]->data.size()), false));
        }
        // Records go in name order, files and sub-directories mixed, compared without the ";1"
        // suffix.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& e : entries)
            add(e.second);
        if (bytes.size() > kIsoSector)
            throw std::runtime_error("iso fixture: a directory must fit one sector");
        uint32_t sector = d.lba - base_lba;
        std::copy(bytes.begin(), bytes.end(), image.begin() + long(size_t(sector) * kIsoSector));
    };
    write_directory(root, root.lba);
    for (auto& [name, d] : subdirs)
        write_directory(d, root.lba);

    // Path tables: the root (number 1), then each sub-directory with parent 1.
    std::vector<uint8_t> table_l, table_m;
    // Adds the same entry to both tables, which differ only in byte order, so one start offset
    // serves the two. Names are padded to even length: "DIR" takes 8 + 3 + 1 = 12 bytes.
    auto path_record = [&](const std::string& id, uint32_t lba) {
        std::string name = id.empty() ? std::string(1, '\0') : id;
        size_t start = table_l.size();
        size_t length = 8 + name.size() + (name.size() & 1);
        table_l.resize(start + length, 0);
        table_m.resize(start + length, 0);
        table_l[start] = table_m[start] = uint8_t(name.size());
        put_le32(&table_l[start + 2], lba);
        put_be32(&table_m[start + 2], lba);
        // Parent number 1 as a 16-bit value: its low byte comes first in the type-L table and
        // second in the type-M table.
        table_l[start + 6] = 1;
        table_m[start + 7] = 1;
        std::memcpy(&table_l[start + 8], name.data(), name.size());
        std::memcpy(&table_m[start + 8], name.data(), name.size());
    };
    path_record("", root.lba);
    for (auto& [name, d] : subdirs)
        path_record(name, d.lba);
    std::copy(table_l.begin(), table_l.end(), image.begin() + long(path_l * kIsoSector));
    std::copy(table_m.begin(), table_m.end(), image.begin() + long(path_m * kIsoSector));

    // A bare pointer into the image is usable from here on because the image no longer grows.
    uint8_t* v = &image[pvd * kIsoSector];
    v[0] = 1;
    std::memcpy(v + 1, "CD001", 5);
    v[6] = 1;
    put_text(v + 8, 32, "FIXTURE");
    put_text(v + 40, 32, "FIXTURE_VOLUME");
    put_both32(v + 80, uint32_t(image.size() / kIsoSector));
    put_both16(v + 120, 1);
    put_both16(v + 124, 1);
    put_both16(v + 128, uint16_t(kIsoSector));
    put_both32(v + 132, uint32_t(table_l.size()));
    put_le32(v + 140, base_lba + path_l);
    put_be32(v + 148, base_lba + path_m);
    const uint8_t self = 0;
    // The descriptor embeds a copy of the root's own record, 34 bytes long, which is how a reader
    // finds the root directory.
    auto root_record = record(&self, 1, root.lba, kIsoSector, true);
    std::copy(root_record.begin(), root_record.end(), v + 156);
    v[881] = 1;
    uint8_t* end = &image[(pvd + 1) * kIsoSector];
    end[0] = 255;
    std::memcpy(end + 1, "CD001", 5);
    end[6] = 1;
    return image;
}

} // namespace zktest
