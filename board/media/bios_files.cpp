// The board's firmware and EEPROM images and the region agreement.
#include "board/media/bios_files.h"

#include "board/media/maker_names.h"
#include "board/media/zip_reader.h"

#include <cstdlib>

namespace orvex2 {
namespace {

// Reads one member into `into`; on a wrong size keeps the reader's own reason
// when it gave one, else `size_text`.
bool read_sized(const std::string& archive, const char* member, size_t size, const char* size_text,
                std::vector<uint8_t>& into, std::string& error)
{
    into = read_zip_member(archive, member, error);
    if (into.size() == size)
        return true;
    if (error.empty())
        error = size_text;
    return false;
}

} // namespace

bool BiosFiles::load(const std::string& game_path)
{
    size_t cut = game_path.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? std::string() : game_path.substr(0, cut + 1);
    archive = folder + "orvex2.zip";
    return read_sized(archive, maker_names::kBios, kBiosSize, "BIOS has the wrong size", bios, error) &&
           read_sized(archive, "secure_eeprom.bin", kSecureEepromSize, "secure_eeprom.bin has the wrong size",
                      secure, error) &&
           read_sized(archive, "main_eeprom.bin", kMainEepromSize, "main_eeprom.bin has the wrong size",
                      main_eeprom, error);
}

bool BiosFiles::apply_region(std::vector<uint8_t>& game_image)
{
    if (game_image.size() < 1280)
        return false;
    uint8_t& header = game_image[kRegionByte];
    if (header & 0x04)
        return false;
    if (!std::getenv("ZK4_JAPAN_BIOS")) {
        header |= 0x04;
        return false;
    }
    const char* member = (header & 0x01) ? maker_names::kJapanBiosA
                         : (header & 0x02) ? maker_names::kJapanBiosB
                                           : nullptr;
    if (!member)
        return false;
    std::string scratch;
    std::vector<uint8_t> japan = read_zip_member(archive, member, scratch);
    if (japan.size() != kBiosSize)
        return false;
    bios = std::move(japan);
    return true;
}

} // namespace orvex2
