// The Quarn geometry unit's record stream: what the command walker leaves
// for the renderer, and the limits it walks under.
#pragma once

#include <cstdint>

namespace orvex2::quarn {

// A record is a kind byte, a little-endian u32 length and that many bytes,
// copied unchanged from the command data.
enum RecordKind : uint8_t {
    kPassThrough = 0,  // display-list parameters, a multiple of 32 bytes
    kCommand = 1,      // one command, cut to the data that was there
    kCallStart = 2,    // the 32-byte call command; the called list's records follow
    kCallEnd = 3,      // no bytes
};
// Set on the kind when the bytes came from the command window rather than
// from the Quarn's own RAM.
inline constexpr uint8_t kFromWindow = 0x80;
inline constexpr uint32_t kRecordHeader = 5;

// Bit 27 of a block's first word starts a command; bits 8-11 are its type.
inline constexpr uint32_t kCommandBit = 1u << 27;
inline constexpr uint32_t kStatusCopyDone = 1u << 0;
inline constexpr uint32_t kStatusTaken = 1u << 1;
inline constexpr uint32_t kStatusError = 1u << 4;

// List calls and jumps nest; a list that reaches itself would nest for ever
// and a list that calls another twice at every level doubles its work per
// level. Past either limit the command fails like any malformed one. Both
// are generous: 32 levels of calls, and twice the whole RAM walked for one
// command.
inline constexpr int kMaxNesting = 32;
inline constexpr uint64_t kWalkBudget = uint64_t{64} << 20;

} // namespace orvex2::quarn
