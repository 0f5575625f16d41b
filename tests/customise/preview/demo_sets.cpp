// Copies of the demo set that carry a known edition's game id.
#include "tests/customise/preview/demo_sets.h"

#include "board/media/zip_reader.h"
#include "board/rom_board.h"
#include "tests/support/files.h"
#include "tests/support/zip_writer.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace previewtest {

// The fixtures are read from the build folder, which the build passes in as ZK_BINARY_DIR.
std::string demo_folder() { return std::string(ZK_BINARY_DIR) + "/fixtures/demo"; }
std::string idle_folder() { return std::string(ZK_BINARY_DIR) + "/fixtures/preview_idle"; }
std::string preview_demo_folder() { return std::string(ZK_BINARY_DIR) + "/fixtures/preview_demo"; }

// Reads every chip of the cartridge from the set's zip, changes the id in the first and packs them
// again. A chip that can't be read throws, and nothing is remembered for that set.
std::string set_with_id(const std::string& demo, uint32_t game_id)
{
    static std::mutex mutex;
    static std::map<std::pair<std::string, uint32_t>, std::string> made;
    // Held for the whole build, so two threads asking for one set don't both make it, and the
    // folder number taken from made.size() stays unique.
    std::lock_guard lock(mutex);
    if (auto it = made.find({demo, game_id}); it != made.end())
        return it->second;

    // The process id keeps test programs that run side by side out of each other's folders.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("zk-preview-" + std::to_string(getpid()) + "-" + std::to_string(made.size()));
    std::filesystem::create_directories(dir);
    std::vector<zktest::ZipEntry> entries;
    for (const orvex2::RomChip& chip : orvex2::cartridge_layout(true)) {
        std::string error;
        std::vector<uint8_t> bytes = orvex2::read_zip_member(demo + "/zk4cart.zip", chip.name, error);
        if (bytes.empty())
            throw std::runtime_error("demo set: " + error);
        // Still empty only at the first chip, the one with the header. The id goes in low byte
        // first: 0x12345678 becomes 78 56 34 12.
        if (entries.empty())
            for (int k = 0; k < 4; ++k)
                bytes[308 + k] = static_cast<uint8_t>(game_id >> (8 * k));
        entries.push_back({chip.name, std::move(bytes), true});
    }
    std::string zip = (dir / "zk4cart.zip").string();
    zktest::write_file(zip, zktest::make_zip(entries));
    std::filesystem::copy_file(demo + "/orvex2.zip", dir / "orvex2.zip",
                               std::filesystem::copy_options::overwrite_existing);
    // Removed when the process ends.
    static struct Cleanup {
        std::vector<std::filesystem::path> dirs;
        ~Cleanup()
        {
            // With an error code remove_all reports a failure instead of throwing, which in a
            // destructor would end the process.
            std::error_code ec;
            for (auto& d : dirs)
                std::filesystem::remove_all(d, ec);
        }
    } cleanup;
    cleanup.dirs.push_back(dir);
    // Recorded last, once both zips are in place.
    made[{demo, game_id}] = zip;
    return zip;
}

} // namespace previewtest
