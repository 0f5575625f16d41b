// Readers of the lobby's answers.
#include "online/lobby_answers.h"

#include "online/json.h"

#include <algorithm>
#include <cstdlib>

namespace online {

namespace {

using zknet::json::Value;

std::string text_of(const Value& v)
{
    return v.type == 3 ? v.text : std::string();
}

bool hex_digits(const std::string& text, size_t max)
{
    if (text.empty() || text.size() > max)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

} // namespace

bool read_turn_answer(const std::string& body, TurnAnswer& out, const Resolver& resolve)
{
    Value v;
    if (!zknet::json::parse(body, v))
        return false;
    out.country = text_of(v.get("country"));
    const Value& servers = v.get("servers");
    if (servers.type != 4)
        return true;
    for (const Value& s : servers.items) {
        double p = s.get("port").type == 2 ? s.get("port").number : 0;
        unsigned port = unsigned(std::clamp(p, 0.0, 65535.0));
        std::string host = text_of(s.get("host"));
        if (host.empty())
            continue;
        std::string address = resolve(host, port);
        if (address.empty())
            continue;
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
    count = int32_t(std::clamp(v.get("players").number, 0.0, 1000000.0));
    return true;
}

RoomAnswer read_room_answer(const std::string& body, bool room)
{
    RoomAnswer a;
    Value v;
    if (!zknet::json::parse(body, v) || v.type != 5)
        return a;
    if (room) {
        a.code = text_of(v.get("code"));
        a.key = text_of(v.get("key"));
        if (!a.code.empty() && a.code.size() <= 16 && hex_digits(a.key, 64))
            a.kind = RoomAnswer::ROOM;
        return a;
    }
    const Value& cands = v.get("cands");
    if (cands.type != 4) {
        a.ticket = text_of(v.get("ticket"));
        if (v.get("players").type == 2)
            a.players = int32_t(std::clamp(v.get("players").number, 0.0, 1000000.0));
        a.kind = a.ticket.empty() ? RoomAnswer::NOBODY : RoomAnswer::QUEUED;
        return a;
    }
    a.kind = RoomAnswer::PEER;
    a.cands = zknet::json::strings(cands);
    a.name = text_of(v.get("name"));
    a.country = text_of(v.get("country"));
    a.relay = text_of(v.get("relay"));
    a.version = text_of(v.get("version"));
    std::string token = text_of(v.get("session"));
    if (hex_digits(token, 16))
        a.session = std::strtoull(token.c_str(), nullptr, 16);
    a.host = v.get("host").type == 1 && v.get("host").boolean;
    return a;
}

std::string refusal_text(const std::string& body)
{
    Value v;
    if (!zknet::json::parse(body, v))
        return {};
    return text_of(v.get("error"));
}

} // namespace online
