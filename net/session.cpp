// The rollback session: construction, the start of the match and its ends.
#include "net/session.h"

#include <algorithm>
#include <cmath>

namespace zknet {

Session::Session(Link* link, Game* game, const Identity& identity, const Config& config, bool is_host,
    const std::vector<unsigned char>& settings, const Clock& clock)
    : link(link), game(game), identity(identity), config(config), is_host(is_host), clock(&clock)
{
    this->identity.name = clean_text(identity.name, 10);
    this->identity.settings_text = clean_text(identity.settings_text, 900);
    this->config.input_delay = std::clamp(config.input_delay, 0, 15);
    this->config.rollback_window = std::clamp(config.rollback_window, 1, 30);
    if (this->config.hash_interval < 1)
        this->config.hash_interval = 1;
    size_t slots = size_t(this->config.rollback_window) + 2;
    saved.resize(slots);
    saved_frame.assign(slots, NONE);
    if (is_host) {
        this->settings = settings;
        settings_size = uint32_t(settings.size());
        chunk_count = uint32_t((uint64_t(settings_size) + 1023) / 1024);
    } else {
        session_id = config.session_id != 0 ? config.session_id : new_session_id();
        session_id_known = true;
    }
}

void Session::say(const std::string& line)
{
    if (log)
        log(line);
}

void Session::send_packet(const std::vector<unsigned char>& packet)
{
    link->send(packet.data(), packet.size());
    last_sent = now;
}

void Session::send_leaves(unsigned char reason)
{
    auto packet = packet_header(PACKET_LEAVE, session_id);
    if (reason != 0)
        put8(packet, reason);
    // Three times, since nothing answers a leave.
    for (int i = 0; i < 3; ++i)
        send_packet(packet);
}

void Session::begin_match()
{
    if (state != 0)
        return;
    say("the match begins (input delay " + std::to_string(config.input_delay) + ")");
    state = 1;
    local_inputs.assign(size_t(config.input_delay), 0);
    // The slots fill as the frames are saved, one a frame: a game's first
    // whole state can be large, and a session that saved every slot here
    // would leave its peer without a word for that long.
    events.push_back({0, peer_name});
}

void Session::fail_start()
{
    send_leaves(0);
    end(5, "The game couldn't start from the host's settings.");
}

void Session::end(int kind, const std::string& reason)
{
    if (state == 2)
        return;
    say("ended: " + reason);
    end_kind = kind;
    state = 2;
    events.push_back({3, reason});
}

void Session::leave(unsigned char reason)
{
    if (state == 2)
        return;
    send_leaves(reason);
    end(1, "You left the match.");
}

int rerun_capacity(unsigned char slow, double frame_ms, const Session& session)
{
    if (session.steps < 120 || session.recent_step_ms <= 0)
        return 3 - (slow ? 1 : 0);
    double r = session.recent_rerun_ms > 0 ? session.recent_rerun_ms : 0.8 * session.recent_step_ms;
    if (r <= 0.05)
        return 3;
    double frames = std::floor((frame_ms - 1.5 - session.recent_step_ms) / r);
    if (!(frames > 0))
        return 0;
    return frames >= 3 ? 3 : int(frames);
}

} // namespace zknet
