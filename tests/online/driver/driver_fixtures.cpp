#include "tests/online/driver/driver_fixtures.h"

namespace onlinetest {

Scripted::Scripted(bool host, const std::string& lobby) : c(host, host ? "ANN" : "BOB"), o(c.online)
{
    c.settings.lobby = lobby;
    o.settings = c.settings;
    o.lobby_url = lobby;
    o.hosts = host;
    o.identity.name = host ? "ANN" : "BOB";
    zknet::Session::Config config;
    // 1e12 ms is over 31 years, far beyond any virtual time the tests poll with, so the silent
    // link doesn't end or interrupt the session.
    config.lost_ms = 1e12;
    config.interrupt_ms = 1e12;
    o.session = std::make_unique<zknet::Session>(&link, &c.side.game(), zknet::Session::Identity(), config, host,
        std::vector<unsigned char>());
    o.session->state = 1;
    o.session->peer_name = host ? "BOB" : "ANN";
}

void Scripted::end(int kind, const std::string& text, unsigned char leave_reason)
{
    o.session->peer_leave_reason = leave_reason;
    o.session->end(kind, text);
}

class ScriptedSide::Hooked : public zknet::Game {
public:
    Hooked(selftest::StandInGame& inner, ScriptedSide& side) : inner(inner), side(side) {}
    bool begin(const std::vector<unsigned char>& blob) override { return inner.begin(blob); }
    void save(std::vector<unsigned char>& state) override { inner.save(state); }
    bool load(const std::vector<unsigned char>& state) override { return inner.load(state); }
    void advance(const unsigned short* inputs, bool replay) override
    {
        inner.advance(inputs, replay);
        // The frame is already counted here, so the first one reaches the hook as 0. Replayed
        // frames call it too: after a rollback the same number can come again.
        if (side.on_frame)
            side.on_frame(inner.frame() - 1);
    }
    size_t hash_from() override { return inner.hash_from(); }
    void peer_text(const std::string& text) override { inner.peer_text(text); }
    int32_t fit_settings(const std::string& text, std::vector<unsigned char>& blob) override
    {
        return inner.fit_settings(text, blob);
    }
    int32_t snap_version() override { return inner.snap_version(); }
    void snap_extra(std::vector<unsigned char>& extra) override { inner.snap_extra(extra); }
    bool load_snap(const std::vector<unsigned char>& state, const std::vector<unsigned char>& extra,
        uint32_t frame) override
    {
        return inner.load_snap(state, extra, frame);
    }
    StateSizes state_sizes() override { return inner.state_sizes(); }

private:
    selftest::StandInGame& inner;
    ScriptedSide& side;
};

ScriptedSide::ScriptedSide(bool host, ScoreScript script, int32_t rounds)
    : StandInSide(host), script(std::move(script)), rounds(rounds), hooked(std::make_unique<Hooked>(stand_in, *this))
{
}

zknet::Game& ScriptedSide::game()
{
    return *hooked;
}

bool ScriptedSide::score_bytes(uint8_t out[3])
{
    if (stand_in.frame() == 0)
        return false;
    // The score depends on the frame count alone, so going back and rerunning gives the same bytes
    // again. After 100 frames the script is asked for frame 99.
    Score s = script(stand_in.frame() - 1);
    out[0] = s.a;
    out[1] = s.b;
    out[2] = s.status;
    return true;
}

ScriptedClient::ScriptedClient(bool host, const std::string& name, ScoreScript script, int32_t rounds)
    : side(host, std::move(script), rounds), online(side)
{
    online.identity.game_id = "testgame";
    online.identity.rom_check = 0x0123456789abcdefull;
    settings.name = name;
    // No input delay: every input of the other side comes late, so the match
    // runs on predictions and goes back often.
    settings.delay = 0;
}

} // namespace onlinetest
