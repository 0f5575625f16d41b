// make-bios-archive OUT.zip BIOS.bin [--secure FILE] [--main FILE] [--japan-a FILE] [--japan-b FILE]
// Packs a synthetic orvex2.zip: the firmware under the board's member name and
// the two EEPROM images (filled with 0xFF unless files are given).
#include "board/media/bios_files.h"
#include "board/media/maker_names.h"
#include "tests/support/files.h"
#include "tests/support/zip_writer.h"

#include <cstdio>
#include <string>

namespace {

// Builds the archive from files named on the command line. main sets up the firmware and two
// EEPROM images, then lets options replace an image or append another firmware file. Each file
// passes through take, which accepts it only at the exact size expected. The zip is written after
// all files are read, so a refused file leaves no new output. Too few arguments or an unknown
// option exit with 2, other failures with 1.
bool take(const std::string& path, size_t size, std::vector<uint8_t>& into)
{
    into = zktest::read_file(path);
    if (into.size() != size) {
        std::fprintf(stderr, "make-bios-archive: %s must be %zu bytes, not %zu\n", path.c_str(), size, into.size());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: make-bios-archive OUT.zip BIOS.bin [--secure FILE] [--main FILE] "
                             "[--japan-a FILE] [--japan-b FILE]\n");
        return 2;
    }
    // These three keep their positions, since the code below fills them by index; extra firmware
    // goes behind them.
    std::vector<zktest::ZipEntry> entries(3);
    entries[0].name = orvex2::maker_names::kBios;
    entries[0].deflate = true;
    entries[1] = {"secure_eeprom.bin", std::vector<uint8_t>(orvex2::kSecureEepromSize, 0xFF)};
    entries[2] = {"main_eeprom.bin", std::vector<uint8_t>(orvex2::kMainEepromSize, 0xFF)};
    if (!take(argv[2], orvex2::kBiosSize, entries[0].data))
        return 1;
    // Options come as pairs of name and file, hence the step of two.
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        zktest::ZipEntry extra{"", {}, true};
        if (opt == "--secure") {
            if (!take(argv[i + 1], orvex2::kSecureEepromSize, entries[1].data))
                return 1;
        } else if (opt == "--main") {
            if (!take(argv[i + 1], orvex2::kMainEepromSize, entries[2].data))
                return 1;
        } else if (opt == "--japan-a" || opt == "--japan-b") {
            extra.name = opt == "--japan-a" ? orvex2::maker_names::kJapanBiosA : orvex2::maker_names::kJapanBiosB;
            if (!take(argv[i + 1], orvex2::kBiosSize, extra.data))
                return 1;
            entries.push_back(std::move(extra));
        } else {
            std::fprintf(stderr, "make-bios-archive: unknown option %s\n", opt.c_str());
            return 2;
        }
    }
    // A failure to pack or write arrives as an exception and becomes a message and exit status 1.
    try {
        zktest::write_file(argv[1], zktest::make_zip(entries));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-bios-archive: %s\n", e.what());
        return 1;
    }
    return 0;
}
