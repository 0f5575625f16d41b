// The state hash: four 64-bit lanes over 32-byte blocks, FNV-style tail bytes.
#include "net/state_hash.h"

#include <bit>
#include <cstring>

namespace zknet {

namespace {

// The eight bytes at p as a little-endian word. On a little-endian host it
// is one load: the byte loop compiled as written costs ten times the hash.
uint64_t word_at(const unsigned char* p)
{
    uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, p, 8);
    } else {
        for (int i = 0; i < 8; ++i)
            w |= uint64_t(p[i]) << (8 * i);
    }
    return w;
}

constexpr uint64_t FNV_PRIME = 0x100000001b3ull;

} // namespace

uint64_t state_hash(const unsigned char* data, size_t length)
{
    constexpr uint64_t K = 0xff51afd7ed558ccdull;
    uint64_t a = uint64_t(length) ^ 0x9e3779b97f4a7c15ull;
    uint64_t b = 0xc2b2ae3d27d4eb4full;
    uint64_t c = 0x165667b19e3779f9ull;
    uint64_t d = 0x27d4eb2f165667c5ull;
    size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        a = (a ^ word_at(data + i)) * K;
        a ^= a >> 29;
        b = (b ^ word_at(data + i + 8)) * K;
        b ^= b >> 29;
        c = (c ^ word_at(data + i + 16)) * K;
        c ^= c >> 29;
        d = (d ^ word_at(data + i + 24)) * K;
        d ^= d >> 29;
    }
    a ^= (3 * b) ^ (5 * c) ^ (7 * d);
    for (; i < length; ++i)
        a = (a ^ data[i]) * FNV_PRIME;
    a ^= a >> 33;
    a *= 0xc4ceb9fe1a85ec53ull;
    a ^= a >> 33;
    return a;
}

uint64_t frame_hash_quarter(uint64_t acc, const unsigned char* state, size_t length, size_t skip, int quarter)
{
    if (skip > length)
        skip = length;
    uint64_t rest = length - skip;
    size_t from = skip + size_t(uint64_t(quarter) * rest / 4);
    size_t to = skip + size_t(uint64_t(quarter + 1) * rest / 4);
    return (acc ^ state_hash(state + from, to - from)) * FNV_PRIME;
}

uint64_t frame_hash(const unsigned char* state, size_t length, size_t skip)
{
    uint64_t acc = FRAME_HASH_SEED;
    for (int q = 0; q < 4; ++q)
        acc = frame_hash_quarter(acc, state, length, skip, q);
    return acc;
}

} // namespace zknet
