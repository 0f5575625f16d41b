// The room link's route in a few words, and its one-line diagnostic.
#include "net/room_link.h"

#include <cstdio>

namespace zknet {

namespace {

// Builds two read-only descriptions of a room link from its shared state. The route text gives
// only the settled way, while the status text joins relay state, moves, events, per-address
// counters and unexpected senders into one line. The caller's function turns addresses into what
// may be shown there.
const char* const THROUGH_RELAY = "through this side's relay to ";

// Turns milliseconds into seconds with one decimal: 1500 gives " after 1.5 s".
std::string after(double ms)
{
    char text[48];
    std::snprintf(text, sizeof text, " after %.1f s", ms / 1000);
    return text;
}

} // namespace

std::string RoomLink::route_text() const
{
    const Impl& s = *impl;
    if (!s.settled)
        return "no way yet";
    return (s.route_via_relay ? THROUGH_RELAY : "to ") + s.route;
}

std::string RoomLink::status_text(const std::function<std::string(const std::string&)>& show) const
{
    const Impl& s = *impl;
    static const char* const STATES[] = {"none", "still asking", "ready", "failed"};
    std::string text = "relay ";
    // The range test keeps an unknown state from indexing past the four names.
    text += s.relay_state >= 0 && s.relay_state <= 3 ? STATES[s.relay_state] : "none";
    // A negative time means that the move never happened.
    if (s.moved_after >= 0) {
        // After a fallback the direct address is in previous_route, no longer in route.
        const std::string& direct = s.fell_back_after >= 0 ? s.previous_route : s.route;
        text += "; moved from the relay to " + show(direct) + after(s.moved_after);
    }
    if (s.fell_back_after >= 0)
        text += "; the direct way went quiet: back on the relay" + after(s.fell_back_after);
    for (const Event& e : s.events) {
        text += "; " + e.message;
        if (!e.address.empty())
            text += show(e.address);
        text += e.detail;
    }
    for (const auto& [key, count] : s.way_counts) {
        // The address starts at the key's third character; the first one tells relay from direct.
        std::string address = key.substr(2);
        text += "; ";
        text += key[0] == 'r' ? THROUGH_RELAY : "to ";
        text += show(address) + ": sent " + std::to_string(count.sent);
        if (count.failed)
            text += " (" + std::to_string(count.failed) + " failed, error " + std::to_string(count.last_error) + ")";
        text += ", got " + std::to_string(count.got) + " and " + std::to_string(count.knocks) + " knocks";
    }
    if (s.unexpected_count) {
        text += "; " + std::to_string(s.unexpected_count) + " from no one expected (";
        for (size_t i = 0; i < s.unexpected_senders.size(); ++i)
            text += (i ? ", " : "") + show(s.unexpected_senders[i]);
        text += ")";
    }
    return text;
}

} // namespace zknet
