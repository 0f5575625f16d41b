// The host's feed of a watched match: what goes to the lobby and when, and
// what the lobby's answers do to it.
#pragma once

#include "online/watch/format.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zknet {
class Session;
namespace json {
struct Value;
}
}

namespace zknet::watch {

class Feed {
public:
    struct Sent {
        bool is_start = false;
        std::vector<uint8_t> bytes;
        int64_t last_hash_frame = -1;
    };

    double interval_ms = 200;
    double give_up_ms = 60000;
    uint64_t match = 0;
    Header header;
    std::vector<uint8_t> settings;
    bool on = false;
    bool start_taken = false;
    bool stopped = false;
    bool retry_soon = false;
    int32_t in_flight = 0;
    std::vector<uint16_t> inputs;
    std::map<uint32_t, uint64_t> hashes;
    uint8_t status[5] = {};
    uint32_t lobby_has = 0;
    double last_pack_ms = -1e18;
    double last_ok_ms = 0;
    int32_t watchers = 0;
    int64_t last_hash_frame = -1;

    // A fresh feed for a match that begins now, keeping the pace settings.
    void begin(uint64_t match_id, const Header& head, std::vector<uint8_t> settings_bytes, double now_ms);
    // Takes the session's new frames and hashes and the tally's counters
    // (player 1's wins, player 2's, then the other two).
    void fill(const Session& session, const int32_t tally[4]);
    uint32_t frames_held() const { return uint32_t(inputs.size() / 2); }

    bool pack(double now_ms, Sent& out);
    void ack(const Sent& sent, bool ok, int32_t has, int32_t watchers_said, double now_ms);
    // A record that got no answer (a WebSocket given up, a match that ends).
    void fail_outstanding(double now_ms);
};

// The lobby's "every", 200..30,000 ms; 200 when it sent none.
double every_ms(const json::Value& answer);

// What a lobby answer said of a pushed record.
struct PushAnswer {
    bool parsed = false;
    bool ok = false;       // taken: "ok" a boolean (start), "has" a number (frames)
    int32_t has = 0;       // -1 when the lobby lacks the start
    int32_t watchers = 0;
    double every = 200;
    bool snap = false;
    bool wake = false;
    bool off = false;
};
PushAnswer read_push_answer(const std::string& body, bool is_start);

// The start record's settings bytes from the session's settings blob: a
// match blob gets the host's screen shape in its switches, then the text
// flags and both players' texts; any other blob goes as it is.
std::vector<uint8_t> start_settings(const std::vector<uint8_t>& blob, int32_t shape, uint8_t text_flags,
                                    const std::string& p1_text, const std::string& p2_text);

} // namespace zknet::watch
