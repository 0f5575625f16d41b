// Writes CHD v5 files with zstd hunks, which the chdman here cannot make:
// a Huffman-coded map with fixed 4-bit codes, metadata and both SHA-1s.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zktest {

struct ChdContents {
    uint32_t hunk_bytes = 4096;
    uint32_t unit_bytes = 512;
    std::vector<uint8_t> data;  // the logical bytes; the last hunk is zero-padded
    std::vector<std::pair<uint32_t, std::string>> metadata;  // tag, text (stored with its zero)
};

std::vector<uint8_t> make_zstd_chd(const ChdContents& contents);

} // namespace zktest
