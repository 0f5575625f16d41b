// Readers of the lobby's answers.
#include "online/lobby_answers.h"

#include "online/json.h"

#include <algorithm>
#include <cstdlib>

namespace online {

namespace {

using zknet::json::Value;

// Any value that isn't a string reads as empty, so callers test for emptiness alone.
std::string text_of(const Value& v)
{
    return v.type == 3 ? v.text : std::string();
}

} // namespace

bool read_turn_answer(const std::string& body, TurnAnswer& out, const Resolver& resolve)
{
    Value v;
    if (!zknet::json::parse(body, v))
        return false;
    out.country = text_of(v.get("country"));
    const Value& servers = v.get("servers");
    // Without a server list the answer still counts as read: country is set, the relay fields keep
    // what the caller had in them.
    if (servers.type != 4)
        return true;
    for (const Value& s : servers.items) {
        double p = s.get("port").type == 2 ? s.get("port").number : 0;
        // Clamped before the cast, as converting a double outside unsigned's range is undefined:
        // 70000 gives 65535, -1 gives 0.
        unsigned port = unsigned(std::clamp(p, 0.0, 65535.0));
        std::string host = text_of(s.get("host"));
        if (host.empty())
            continue;
        std::string address = resolve(host, port);
        if (address.empty())
            continue;
        // Set only once the address resolved, so the relay and its login come from the same entry.
        out.relay = address;
        out.username = text_of(s.get("username"));
        out.credential = text_of(s.get("credential"));
        break;
    }
    return true;
}

bool read_players_count(const std::string& body, int32_t& count)
{
    Value v;
    if (!zknet::json::parse(body, v) || v.get("players").type != 2)
        return false;
    // The cast drops fractions: 12.7 gives 12. On false, count stays untouched.
    count = int32_t(std::clamp(v.get("players").number, 0.0, 1000000.0));
    return true;
}

} // namespace online
