// The words players read about an online activity: the status line, the
// lobby's refusals, and version mismatches that are really stage select.
#include "online/online.h"

#include "board/media/romset.h"
#include "settings/name_filters.h"

namespace {

// Turns the state of an online activity and the lobby's refusals into lines for the player. A
// refusal enters at lobby_error, which picks a line by the reply's "error" word; its version case
// and version_apart both ask stage_apart first, so a difference in stage select alone gets its own
// wording. Online::status_text reads the activity's members and returns one text, choosing by
// lobby, checking_ping, waiting and phase in that order. Text that comes from outside the
// translations is wrapped by literal.
tr::line literal(const std::string& text) { return tr::line(text); }

// Everything before the first '+', so "1.4+stage" gives "1.4"; a version without a '+' is its own
// base.
std::string version_base(const std::string& version)
{
    size_t plus = version.find('+');
    return plus == std::string::npos ? version : version.substr(0, plus);
}

bool has_stage(const std::string& version) { return version.find("+stage") != std::string::npos; }

// A version text from the lobby is shown, so only its harmless characters
// are kept.
std::string shown_version(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
            c == '-' || c == '.' || c == '_';
        // Once 40 characters are kept the rest are dropped, which bounds the length of the line
        // shown.
        if (ok && out.size() < 40)
            out += char(c);
    }
    return out;
}

} // namespace

// An empty line means the difference is not just stage select, and callers then use their general
// wording. With theirs "1.4+stage" and mine "1.4" the bases match and only one has the stage mark,
// so the line is APART_STAGE_THEIRS; "1.5+stage" against "1.4" gives the empty line.
tr::line stage_apart(const std::string& theirs, const std::string& mine)
{
    if (version_base(theirs) != version_base(mine) || has_stage(theirs) == has_stage(mine))
        return tr::line();
    return tr::line(has_stage(theirs) ? tr::APART_STAGE_THEIRS : tr::APART_STAGE_MINE);
}

// Recovers the other side's version from a finished English sentence. In "The host has 1.4+stage,
// you have 1.4" the prefix ends at 13 and the separator starts at 22, so the nine characters
// between them are compared with mine. A sentence that doesn't fit, or whose versions differ in
// more than the stage, is returned word for word.
tr::line version_apart(const std::string& text, const std::string& mine)
{
    static const std::string kYouHave = ", you have ";
    for (const char* prefix : {"Your opponent has ", "The host has "}) {
        if (text.size() <= 10)
            break;
        size_t a = text.find(prefix);
        size_t c = text.find(kYouHave);
        if (a == std::string::npos || c == std::string::npos || c < a)
            continue;
        size_t from = a + std::string(prefix).size();
        // The length c - from is unsigned and would wrap to a huge value if the separator came
        // before the end of the prefix.
        if (c < from)
            continue;
        tr::line apart = stage_apart(text.substr(from, c - from), mine);
        if (!apart.empty())
            return apart;
    }
    return literal(text);
}

tr::line lobby_error(const zknet::http::Reply& reply, const std::string& code, const std::string& my_version,
    const std::string& my_game)
{
    // Status 0 is handled before the body is looked at and gets the line for a lobby that is down.
    if (reply.status == 0)
        return tr::line(tr::ONLINE_DOWN);
    zknet::json::Value answer;
    std::string error;
    // Type 3 is a JSON string. A body that doesn't parse, or an "error" of another type, leaves
    // the word empty, so the call ends at the general line with the status number.
    if (zknet::json::parse(reply.body, answer) && answer.get("error").type == 3)
        error = answer.get("error").text;

    if (error == "no_room")
        return tr::line(tr::LOBBY_NO_ROOM, {{"code", literal(code)}});
    if (error == "full")
        return tr::line(tr::LOBBY_ROOM_FULL, {{"code", literal(code)}});
    if (error == "rom")
        return tr::line(tr::LOBBY_HOST_OTHER_ROM, {{"zip", literal(my_game.empty() ? "zk4halvn.zip" : my_game + ".zip")}});
    if (error == "busy")
        return tr::line(tr::LOBBY_BUSY);
    if (error == "version") {
        const zknet::json::Value& given = answer.get("host_version");
        std::string host_version = given.type == 3 ? given.text : std::string();
        // The raw text is compared here because neither stage line shows it; only the wording
        // below needs the filtered copy.
        tr::line apart = stage_apart(host_version, my_version);
        if (!apart.empty())
            return apart;
        std::string theirs = shown_version(host_version);
        // If filtering leaves nothing, or the lobby sent no version string, the line names only
        // the player's own version.
        if (!theirs.empty())
            return tr::line(tr::LOBBY_HOST_VERSION, {{"theirs", literal(theirs)}, {"mine", literal(my_version)}});
        return tr::line(tr::LOBBY_HOST_OTHER_VERSION, {{"mine", literal(my_version)}});
    }
    if (error == "game") {
        const zknet::json::Value& given = answer.get("host_game");
        const romset::Version* mine = romset::find_version(my_game);
        const romset::Version* theirs = romset::find_version(given.type == 3 ? given.text : std::string());
        // Each lookup can come back null, so the line names both games, then only the player's
        // own, then neither.
        if (mine && theirs)
            return tr::line(tr::LOBBY_OTHER_VERSION, {{"theirs", literal(theirs->title)}, {"mine", literal(mine->title)}});
        if (mine)
            return tr::line(tr::LOBBY_OTHER_GAME_MINE, {{"mine", literal(mine->title)}});
        return tr::line(tr::LOBBY_OTHER_GAME);
    }
    return tr::line(tr::LOBBY_PROBLEM, {{"status", literal(std::to_string(reply.status))}});
}

std::string Online::status_text() const
{
    std::string name;
    // With a name from the peer, opponent_name falls back to "PLAYER 1" or "PLAYER 2", so the
    // result is not empty even if the filter rejects it. Before that, the lobby's name may filter
    // to nothing, and an empty name selects the anonymous texts below.
    if (session && !session->peer_name.empty())
        name = opponent_name();
    else
        name = online_menu::player_name_filter(lobby_peer_name);
    auto with_name = [&](tr::text key) { return tr::format(key, {{"name", name}}); };

    // The session's own words, for a match by address and after the wait.
    auto session_text = [&]() -> std::string {
        if (!session)
            return {};
        switch (phase) {
        case 2:
            if (session->state == 1)
                return tr::str(tr::ST_STARTING);
            if (!name.empty())
                return with_name(tr::ST_GETTING_SETTINGS);
            // Without a name yet, the target the player is joining stands in for it.
            return tr::format(tr::ST_CONNECTING_TO, {{"name", join_target}});
        case 3:
            return with_name(tr::ST_PLAYING);
        case 1:
            return name.empty() ? tr::str(tr::ST_WAITING_PLAYER) : with_name(tr::ST_JOINING_YOU);
        default:
            return {};
        }
    };

    if (!lobby)
        return session_text();
    bool relay = room_link && room_link->via_relay();
    // A running ping check outranks the waiting step, so its text shows whatever step the lobby is
    // at.
    if (checking_ping) {
        if (name.empty())
            return tr::str(relay ? tr::ST_CHECKING_PING_ANON_RELAY : tr::ST_CHECKING_PING_ANON);
        return with_name(relay ? tr::ST_CHECKING_PING_RELAY : tr::ST_CHECKING_PING);
    }

    switch (waiting) {
    case 1:
        return tr::str(tr::ST_GETTING_READY);
    case 2:
        return tr::str(tr::ST_OPENING_ROOM);
    case 3:
        if (!public_match)
            return tr::str(tr::SEND_THE_CODE);
        return name.empty() ? tr::str(tr::ST_CONNECTING_OPPONENT) : with_name(tr::ST_CONNECTING_TO);
    case 4:
        // A place in line comes first. Otherwise a rejoin deadline still ahead of now means
        // waiting for a room to reopen, and a deadline reached or passed means an ordinary search
        // for the room.
        if (line_place > 0)
            return tr::format(tr::IN_LINE, {{"code", room_code_text()}, {"n", std::to_string(line_place)},
                                               {"of", std::to_string(line_length)}});
        if (rejoin_until <= now)
            return tr::format(tr::ST_FINDING_ROOM, {{"code", room_code_text()}});
        if (rejoin_name.empty())
            return tr::format(tr::ST_WAITING_HOST_REOPEN, {{"code", room_code_text()}});
        return tr::format(tr::ST_WAITING_REOPEN, {{"name", rejoin_name}, {"code", room_code_text()}});
    case 5:
        if (!wait_note.empty())
            return tr::render(wait_note);
        // The count includes this player, so below 2 there is nobody else to mention, and 3 queued
        // players are shown as 2.
        if (queue_players < 2)
            return tr::str(tr::ST_LOOKING);
        return tr::format(tr::ST_LOOKING_N, {{"n", std::to_string(queue_players - 1)}});
    case 6: {
        // A match played: the host's wait stays at this step all through it.
        if (!session || phase == 3)
            return session_text();
        // A session in state 1 is already starting, so this is tested before the link's settled
        // flag, which would otherwise keep the "connected" text up.
        if (session->state == 1)
            return tr::str(relay ? tr::ST_STARTING_RELAY : tr::ST_STARTING);
        bool settled = room_link && room_link->impl->settled;
        if (settled && !name.empty())
            return with_name(relay ? tr::ST_CONNECTED_READY_RELAY : tr::ST_CONNECTED_READY);
        if (settled)
            return tr::str(relay ? tr::ST_CONNECTED_READY_ANON_RELAY : tr::ST_CONNECTED_READY_ANON);
        return name.empty() ? tr::str(tr::ST_CONNECTING_OTHER) : with_name(tr::ST_CONNECTING_TO);
    }
    default:
        return session_text();
    }
}
