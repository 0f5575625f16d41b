// A player's own game saves, written into a data folder before an online
// run, so that a test can tell them from the saves a match's host sent.
#pragma once

#include "tests/support/files.h"

#include <filesystem>
#include <string>

namespace apptest {

struct OwnSaves {
    std::string eeprom, sram;

    // Saves made from the name's first two letters, in `data`/zk4cart.
    void write(const std::string& data, const std::string& name)
    {
        std::filesystem::create_directories(data + "/zk4cart");
        eeprom.clear();
        for (int i = 0; i < 128; ++i)
            eeprom += char(name[0] + i);
        sram = std::string(32768, name[1]);
        zktest::write_text(data + "/zk4cart/eeprom.bin", eeprom);
        zktest::write_text(data + "/zk4cart/sram.bin", sram);
    }
};

} // namespace apptest
