// make-sample-data OUT [BLOCKS]
// Writes hard-disk-like sample data for CHD fixtures, 4 KB blocks of kinds
// that each favour a different codec: text, zeros, bytes of a skewed
// distribution, 16-bit stereo tones in both byte orders, noise, and
// repeats of earlier blocks, ending in a partial block. With BLOCKS the
// same mix repeats (with fresh text, noise and tones) for that many blocks.
#include "tests/support/files.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = 4096;

struct Random {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 16);
    }
};

void text(std::vector<uint8_t>& out, int blocks, int first_line)
{
    std::string s;
    for (int line = first_line; s.size() < size_t(blocks) * kBlock; ++line)
        s += "record " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog\n";
    out.insert(out.end(), s.begin(), s.begin() + long(size_t(blocks) * kBlock));
}

void skewed(std::vector<uint8_t>& out, int blocks, Random& r)
{
    // Geometric: each further value half as likely, so a Huffman code beats
    // storing while there are few repeats for a dictionary coder.
    for (size_t i = 0; i < size_t(blocks) * kBlock; ++i) {
        uint8_t v = 0;
        while (v < 15 && (r.next() & 1))
            ++v;
        out.push_back(uint8_t(v * 17));
    }
}

void tone(std::vector<uint8_t>& out, int blocks, bool big_endian, Random& r)
{
    for (size_t n = 0; n < size_t(blocks) * kBlock / 4; ++n) {
        int noise = int(r.next() % 64) - 32;
        int16_t left = int16_t(std::lround(12000.0 * std::sin(double(n) * 0.0627)) + noise);
        int16_t right = int16_t(std::lround(9000.0 * std::sin(double(n) * 0.0411)) - noise);
        for (int16_t v : {left, right}) {
            uint16_t u = uint16_t(v);
            out.push_back(uint8_t(big_endian ? u >> 8 : u));
            out.push_back(uint8_t(big_endian ? u : u >> 8));
        }
    }
}

// One round of the mix: 48 blocks, plus `tail` bytes of a 49th.
void mix(std::vector<uint8_t>& out, Random& r, int round, size_t tail)
{
    size_t start = out.size();
    text(out, 8, round * 1000);
    out.resize(out.size() + 4 * kBlock, 0);
    skewed(out, 8, r);
    tone(out, 8, false, r);
    for (size_t i = 0; i < 4 * kBlock; ++i)
        out.push_back(uint8_t(r.next()));
    std::vector<uint8_t> repeat(out.begin() + long(start), out.begin() + long(start + 4 * kBlock));
    out.insert(out.end(), repeat.begin(), repeat.end());
    tone(out, 8, true, r);
    auto pattern = zktest::pattern_bytes(4 * kBlock + tail, uint8_t(3 + round));
    out.insert(out.end(), pattern.begin(), pattern.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make-sample-data OUT [BLOCKS]\n");
        return 2;
    }
    Random r;
    std::vector<uint8_t> out;
    if (argc == 2) {
        mix(out, r, 0, 1000);
    } else {
        size_t blocks = std::stoul(argv[2]);
        for (int round = 0; out.size() < blocks * kBlock; ++round)
            mix(out, r, round, 0);
        out.resize(blocks * kBlock);
    }
    try {
        zktest::write_file(argv[1], out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-sample-data: %s\n", e.what());
        return 1;
    }
    return 0;
}
