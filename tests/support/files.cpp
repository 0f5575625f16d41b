// Whole-file reads and writes for test fixtures.
#include "tests/support/files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zktest {

// Moves fixtures to and from disk as whole byte vectors, with the text functions built on the byte
// ones. A file that can't be opened reads as empty, so callers can't tell it from an empty file,
// while a write that puts the stream in a failed state throws.
std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path)
{
    auto bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("can't write fixture " + path);
}

void write_text(const std::string& path, const std::string& text)
{
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> pattern_bytes(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    // The seed shifts the pattern's start: with seed 250 the bytes run 250, 0, 1.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i + seed) % 251);
    return bytes;
}

} // namespace zktest
