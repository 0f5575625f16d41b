// Fixtures of the per-frame driver's tests: a client whose session runs over
// a link that carries nothing, so a test sets the session's measurements and
// events itself, and a side whose game reports a scripted score.
#pragma once

#include "tests/online/online_fixtures.h"

#include <functional>
#include <memory>
#include <string>

namespace onlinetest {

class SilentLink : public zknet::Link {
public:
    void send(const unsigned char*, size_t) override { ++sent; }
    bool receive(std::vector<unsigned char>&) override { return false; }
    void settle() override {}
    int sent = 0;
};

// A client in the middle of an activity: its session counts as running (the
// handshake skipped) and never times out; the other side is "BOB" or "ANN".
struct Scripted {
    explicit Scripted(bool host, const std::string& lobby = "http://127.0.0.1:1");
    SilentLink link;
    Client c;
    Online& o;
    zknet::Session& session() { return *o.session; }
    // The session's end as its poll reports it.
    void end(int kind, const std::string& text, unsigned char leave_reason = 0);
};

// The score the game shows at a frame: side a's and side b's round wins
// and the status byte.
struct Score {
    uint8_t a, b, status;
};
using ScoreScript = std::function<Score(uint32_t frame)>;

// The stand-in game with a scripted score and the frame hook called after
// every frame it runs.
class ScriptedSide : public StandInSide {
public:
    ScriptedSide(bool host, ScoreScript script, int32_t rounds);
    zknet::Game& game() override;
    bool score_bytes(uint8_t out[3]) override;
    int32_t rounds_to_win() override { return rounds; }

private:
    class Hooked;
    ScoreScript script;
    int32_t rounds;
    std::unique_ptr<zknet::Game> hooked;
};

struct ScriptedClient {
    ScriptedClient(bool host, const std::string& name, ScoreScript script, int32_t rounds);
    ScriptedSide side;
    Online online;
    OnlineSettings settings;
};

} // namespace onlinetest
