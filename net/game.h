// The game that the rollback session keeps in step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zknet {

// The session knows nothing of the board behind this interface. Every call
// comes from the thread that drives the session; the game outlives it.
class Game {
public:
    struct StateSizes {
        size_t min;
        size_t max;
    };

    // Starts the match from the host's settings blob; false when the blob
    // can't be used. The game then stands at its first frame.
    virtual bool begin(const std::vector<unsigned char>& blob) = 0;
    // Writes the complete state; the vector's previous content may serve as
    // the base of an incremental state.
    virtual void save(std::vector<unsigned char>& state) = 0;
    // Goes back to a state written by save; false when the bytes aren't one.
    virtual bool load(const std::vector<unsigned char>& state) = 0;
    // Runs one frame. inputs[0] is the host's side, inputs[1] the guest's;
    // replay is set for a frame run again after a rollback.
    virtual void advance(const unsigned short* inputs, bool replay) = 0;
    // Leading state bytes that may differ between the two sides and that the
    // desync hash leaves out.
    virtual size_t hash_from() = 0;
    // The other side's packed player settings text, just before begin.
    virtual void peer_text(const std::string& text) = 0;
    // The host fits its blob to the guest's text before sending it.
    virtual int32_t fit_settings(const std::string& peer_text, std::vector<unsigned char>& blob) = 0;

    // For watchers joining late: the format of the extra snapshot data (0 =
    // none), that data, the loading of a snapshot, and the state lengths the
    // game accepts.
    virtual int32_t snap_version() = 0;
    virtual void snap_extra(std::vector<unsigned char>& extra) = 0;
    virtual bool load_snap(const std::vector<unsigned char>& state, const std::vector<unsigned char>& extra, uint32_t frame) = 0;
    virtual StateSizes state_sizes() = 0;

    virtual ~Game() = default;
};

} // namespace zknet
