// Whole-file reads and writes for test fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zktest {

std::vector<uint8_t> read_file(const std::string& path);
std::string read_text(const std::string& path);
// Throws on failure: a fixture that cannot be written is a broken test.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
void write_text(const std::string& path, const std::string& text);

// Bytes 0, 1, 2, ... modulo 251: a pattern in which no two nearby offsets agree.
std::vector<uint8_t> pattern_bytes(size_t size, uint8_t seed = 0);

} // namespace zktest
