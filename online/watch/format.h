// The records of a watched match: their head, the start record with its
// header, the frames records, the snapshot record, and their readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zknet::watch {

inline constexpr uint8_t KIND_START = 1;
inline constexpr uint8_t KIND_FRAMES = 2;
inline constexpr uint8_t KIND_LOBBY_FRAMES = 4;
inline constexpr uint8_t KIND_SNAPSHOT = 5;
inline constexpr uint8_t VERSION = 1;
inline constexpr size_t HEAD_BYTES = 14;

// The bounds of what one record can make a reader hold.
inline constexpr uint32_t MAX_HEADER_JSON = 4096;
inline constexpr uint32_t MAX_SETTINGS = 4194304;
inline constexpr uint32_t MAX_RECORD_FRAMES = 4096;
inline constexpr uint32_t MAX_RECORD_HASHES = 1000;
inline constexpr uint32_t MAX_LOBBY_RECORD_FRAMES = 2048;
inline constexpr uint32_t MAX_MATCH_FRAMES = 500000;
// The board's saved state is its four memories whole (88 MiB) and its
// device rows, so a snapshot's state may be up to 128 MiB.
inline constexpr uint64_t MAX_STATE = 134217728;
inline constexpr uint64_t MAX_EXTRA = 1048576;
inline constexpr uint64_t MAX_PACKED = 16777216;

struct Header {
    std::string game;
    std::string terms;
    std::string content;
    std::string build;
    std::string p1;
    std::string p2;
    std::string c1;
    std::string c2;
    bool snap = false;
};

struct Start {
    uint64_t match = 0;
    Header header;
    std::vector<uint8_t> settings;
};

struct Hash {
    uint32_t frame;
    uint64_t hash;
};

// One lobby frames record.
struct Frames {
    uint64_t match = 0;
    uint8_t lobby_state = 0;
    uint32_t lobby_frames = 0;
    uint32_t watchers = 0;
    uint32_t first = 0;
    std::vector<uint16_t> inputs;
    std::vector<Hash> hashes;
    uint8_t status[5] = {};
};

// A snapshot record as read back: what the host packed, unpacked.
struct Snapshot {
    uint64_t match = 0;
    uint32_t frame = 0;
    uint32_t version = 0;
    uint64_t hash = 0;
    std::vector<uint8_t> state;
    std::vector<uint8_t> extra;
};

// A forward reader: a short read takes what is there, moves to the end and
// clears ok; reads after that give 0.
struct Cursor {
    const uint8_t* cur;
    const uint8_t* end;
    bool ok = true;
};

uint32_t read_u32(Cursor& at);
uint64_t read_u64(Cursor& at);

void put_head(std::vector<uint8_t>& out, uint8_t kind, uint64_t match);
// Random bits mixed with the clock; never 0.
uint64_t new_match_id();
// The mixing step on its own, so the 0 case can be seen.
uint64_t mix_match_id(uint32_t high, uint32_t low, uint64_t clock_ns);

// The header as the start record carries it: compact JSON, cut to 4096 bytes.
std::string header_json(const Header& header);
bool read_header(const std::string& json, Header& out);

std::vector<uint8_t> write_start(uint64_t match, const Header& header, const std::vector<uint8_t>& settings);
// Checks head, lengths and header; bytes after the settings are ignored.
bool read_start(const uint8_t* begin, const uint8_t* end, Start& out);

// The host's frames record (kind 2): inputs of frames first.., then hashes
// and the five status bytes.
std::vector<uint8_t> write_frames(uint64_t match, uint32_t first, const uint16_t* inputs, uint32_t count,
                                  const std::vector<Hash>& hashes, const uint8_t status[5]);
// The lobby's form (kind 4): only the tests' lobby writes it.
std::vector<uint8_t> write_lobby_frames(const Frames& rec);
bool read_frames(const uint8_t* begin, const uint8_t* end, Frames& out);

// The state hash that a snapshot carries: the desync check's four quarters
// past hash_from.
uint64_t snapshot_hash(const uint8_t* state, size_t length, size_t hash_from);

// Empty when a limit is passed, the match id is 0 or deflate fails.
std::vector<uint8_t> write_snapshot(uint64_t match, uint32_t frame, uint32_t version, uint64_t hash,
                                    const uint8_t* state, size_t state_length, const std::vector<uint8_t>& extra);
// Head, limits, exact length and a whole inflate. Lengths the game accepts
// are checked by the caller, which knows the game.
bool read_snapshot(const uint8_t* begin, const uint8_t* end, Snapshot& out);

} // namespace zknet::watch
