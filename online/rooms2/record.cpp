// The Rooms 2 record's own queries: the view signature, the line, the
// membership part of a request body and the small texts around them.
#include "online/rooms2/room2.h"

#include "settings/name_filters.h"

namespace online {

namespace {

// Answers questions about the room record: whether its view changed, who plays next, where this
// player stands and how requests name the membership. The view is flattened into one text, and a
// revision counter rises only when that text differs from the last. Positions in the line count
// from 1 while the vector counts from 0, hence the offsets by one throughout.
void sign_player(std::string& sig, const Room2::Player& p)
{
    sig += p.name + "/" + p.country + (p.ready ? "/r|" : "/a|");
}

} // namespace

// Must run after a change to any field it reads. A field left out of the text, such as phase, does
// not move view_rev when it changes alone.
void Room2::update_view()
{
    std::string sig = name + "|" + (owner_key.empty() ? "" : "o") + (listed ? "l" : "") + "|" + watch_code + "|";
    if (has_a)
        sign_player(sig, seat_a);
    else
        sig += "-|";
    if (has_b)
        sign_player(sig, seat_b);
    else
        sig += "-|";
    sig += holder + "|" + std::to_string(streak) + "|" + std::to_string(pos) + (watcher ? "w" : "") +
           (ready ? "R" : "A") + "|" + std::to_string(watchers) + "|";
    if (called)
        sig += std::to_string(called_pos) + (called_you ? "y" : "");
    else
        sig += "-";
    sig += "|";
    for (const Player& p : line)
        sign_player(sig, p);
    if (sig != view_sig) {
        view_sig = std::move(sig);
        ++view_rev;
    }
}

std::string Room2::next_in_line() const
{
    // A called place beyond the end of the line falls through to the first READY player instead of
    // indexing past the vector.
    if (called && called_pos > 0 && line.size() >= static_cast<size_t>(called_pos))
        return line[called_pos - 1].name;
    for (const Player& p : line) {
        if (p.ready)
            return p.name;
    }
    return {};
}

// With pos 4 and the three players ahead READY, AWAY, READY, the result is 3. This player's own
// READY comes from the record, not from its entry in the line.
int32_t Room2::place_in_line() const
{
    if (pos <= 0 || !ready || line.size() < static_cast<size_t>(pos))
        return 0;
    int32_t place = 1;
    for (int32_t i = 0; i < pos - 1; ++i) {
        if (line[i].ready)
            ++place;
    }
    return place;
}

std::string room2_streak_text(int n)
{
    if (n <= 0)
        return {};
    if (n == 1)
        return tr::str(tr::ROOM2_STREAK_1);
    return tr::format(tr::ROOM2_STREAK, {{"n", std::to_string(n)}});
}

std::string room2_body(const Room2& room, const std::string& tail)
{
    return "{\"code\":" + zknet::json::quote(room.code) + ",\"mid\":" + zknet::json::quote(room.mid) +
           ",\"mkey\":" + zknet::json::quote(room.mkey) + tail + "}";
}

bool room2_show_next(const Room2& room, NextInLine& out)
{
    if (!room.have_state)
        return false;
    out.name = room.next_in_line();
    out.you = false;
    // Decided by position rather than by comparing names, so a namesake in the line is not
    // mistaken for this player. A called player qualifies even while AWAY.
    if (!out.name.empty() && room.pos >= 1 && (room.called_you || room.ready) &&
        room.line.size() >= static_cast<size_t>(room.pos)) {
        bool ready_before = false;
        for (int32_t i = 0; i < room.pos - 1; ++i)
            ready_before = ready_before || room.line[i].ready;
        out.you = !ready_before;
    }
    return true;
}

// A member of the wrong type leaves the default in place, so a player without a boolean ready
// counts as READY.
Room2::Player room2_read_player(const zknet::json::Value& v)
{
    Room2::Player p;
    if (v.type != 5)
        return p;
    const zknet::json::Value& name = v.get("name");
    if (name.type == 3)
        p.name = online_menu::player_name_filter(name.text);
    const zknet::json::Value& country = v.get("country");
    if (country.type == 3 && country.text.size() == 2)
        p.country = country.text;
    const zknet::json::Value& ready = v.get("ready");
    if (ready.type == 1)
        p.ready = ready.boolean;
    return p;
}

} // namespace online
