// A small deterministic game for exercising the rollback session without
// the board: a state of a few KB that every frame mixes with both inputs.
#pragma once

#include "net/game.h"

#include <cstdint>
#include <string>
#include <vector>

namespace selftest {

// Its state is a 24-byte header (magic "ZKSG", version, the side that saved
// it, the frame, frames replayed on this side) and the body. The header
// differs between the two sides and is what hash_from leaves out.
class StandInGame : public zknet::Game {
public:
    static constexpr size_t HEADER_BYTES = 24;

    explicit StandInGame(bool is_host, size_t body_bytes = 4096);

    bool begin(const std::vector<unsigned char>& blob) override;
    void save(std::vector<unsigned char>& state) override;
    bool load(const std::vector<unsigned char>& state) override;
    void advance(const unsigned short* inputs, bool replay) override;
    size_t hash_from() override;
    void peer_text(const std::string& text) override;
    int32_t fit_settings(const std::string& peer_text, std::vector<unsigned char>& blob) override;
    int32_t snap_version() override;
    void snap_extra(std::vector<unsigned char>& extra) override;
    bool load_snap(const std::vector<unsigned char>& state, const std::vector<unsigned char>& extra, uint32_t frame) override;
    StateSizes state_sizes() override;

    // The frame the game stands at (frames advanced since begin, after loads).
    uint32_t frame() const;
    // The state hash of the body.
    uint64_t hash() const;
    const std::vector<unsigned char>& state() const { return bytes; }

    // begin answers false.
    bool refuse_begin = false;
    // Not 0: running this frame flips a bit of the body, on this copy only.
    uint32_t diverge_at = 0;

    bool begun = false;
    std::vector<unsigned char> blob_taken;
    std::string peer_text_taken;
    uint64_t advances = 0;
    uint64_t replays = 0;

private:
    bool is_host;
    std::vector<unsigned char> bytes;
};

// A player's scripted input for a frame: a value held for five frames, now
// and then none, different for each seed.
uint16_t scripted_input(uint32_t seed, uint32_t frame);

} // namespace selftest
