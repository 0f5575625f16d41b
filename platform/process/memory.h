// Large buffers of the board's memories and game images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace proc {

// n bytes, each `fill`, with room for at least `capacity` bytes. The system is asked to back the buffer with large
// pages before it is first written: on a virtual machine every fresh small
// page costs a fault that reaches the host, and the first writes of a
// board's few hundred megabytes were most of the time a start took.
std::vector<std::uint8_t> large_buffer(std::size_t n, std::uint8_t fill = 0, std::size_t capacity = 0);

} // namespace proc
