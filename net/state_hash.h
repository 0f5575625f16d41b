// The 64-bit hash of a byte range, and the frame hash of the desync check.
//
// Peers, watchers and the shell compare these values across machines, so the
// arithmetic is fixed bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zknet {

uint64_t state_hash(const unsigned char* data, size_t length);

// The seed of a frame hash.
constexpr uint64_t FRAME_HASH_SEED = 0x9e3779b97f4a7c15ull;

// Folds quarter `quarter` (0 to 3) of a state into a frame hash. The first
// `skip` bytes (at most the state's length) are left out and the rest is cut
// into four quarters.
uint64_t frame_hash_quarter(uint64_t acc, const unsigned char* state, size_t length, size_t skip, int quarter);

// All four quarters at once, from the seed.
uint64_t frame_hash(const unsigned char* state, size_t length, size_t skip);

} // namespace zknet
