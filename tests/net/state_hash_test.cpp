// The state hash and the frame hash built from it: fixed values, since peers
// and watchers compare them across machines.
#include "net/state_hash.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint64_t FNV_PRIME = 0x100000001b3ull;

TEST(StateHash, KnownValues)
{
    EXPECT_EQ(zknet::state_hash(nullptr, 0), 0xda812a146f668251ull);
    const unsigned char abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(zknet::state_hash(abc, 3), 0x96139c2953406ad8ull);
    // Three 32-byte blocks and a tail: the words are read little-endian.
    unsigned char blocks[100];
    for (int i = 0; i < 100; ++i)
        blocks[i] = static_cast<unsigned char>(i * 37 + 11);
    EXPECT_EQ(zknet::state_hash(blocks, sizeof blocks), 0xddfa8c869ff0372eull);
}

TEST(StateHash, EveryByteAndTheLengthCount)
{
    // A block loop that skipped a lane, or a tail that missed a byte, would
    // leave some position without effect.
    std::vector<unsigned char> data(100, 0x5A);
    uint64_t base = zknet::state_hash(data.data(), data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        auto changed = data;
        changed[i] ^= 0x01;
        EXPECT_NE(zknet::state_hash(changed.data(), changed.size()), base) << "byte " << i;
    }
    std::vector<unsigned char> zeros(64, 0);
    EXPECT_NE(zknet::state_hash(zeros.data(), 31), zknet::state_hash(zeros.data(), 32));
    EXPECT_NE(zknet::state_hash(zeros.data(), 32), zknet::state_hash(zeros.data(), 33));
}

TEST(FrameHash, SkipsTheHeaderAndFoldsFourQuarters)
{
    uint64_t empty = zknet::state_hash(nullptr, 0);
    uint64_t four_empty = zknet::FRAME_HASH_SEED;
    for (int q = 0; q < 4; ++q)
        four_empty = (four_empty ^ empty) * FNV_PRIME;
    std::vector<unsigned char> small(24, 9);
    EXPECT_EQ(zknet::frame_hash(small.data(), small.size(), 24), four_empty);
    EXPECT_EQ(zknet::frame_hash(small.data(), 10, 24), four_empty);

    // 34 bytes with 24 skipped: 10 left, cut at 10*q/4 rounded down.
    std::vector<unsigned char> state(34);
    for (size_t i = 0; i < state.size(); ++i)
        state[i] = static_cast<unsigned char>(i * 13 + 1);
    const size_t bounds[5] = {24, 26, 29, 31, 34};
    uint64_t acc = zknet::FRAME_HASH_SEED;
    for (int q = 0; q < 4; ++q)
        acc = (acc ^ zknet::state_hash(state.data() + bounds[q], bounds[q + 1] - bounds[q])) * FNV_PRIME;
    EXPECT_EQ(zknet::frame_hash(state.data(), state.size(), 24), acc);

    // The header is left out; the body is not.
    auto other = state;
    other[0] ^= 0xFF;
    EXPECT_EQ(zknet::frame_hash(other.data(), other.size(), 24), acc);
    other[24] ^= 0xFF;
    EXPECT_NE(zknet::frame_hash(other.data(), other.size(), 24), acc);
}

} // namespace
