// The status screens of an online activity: waiting, searching, the room code,
// the address, the failure and the two result screens, with their step bar.
#include "online/online.h"
#include "online_menu/screens.h"
#include "ui/html.h"

#include <cstdio>

namespace online_menu {
namespace {

// Looks a key up and escapes the result, so it can be joined straight into markup. Text built with
// tr::format is not escaped yet; the callers pass it through html_escape once, after its values
// are filled in.
std::string text(tr::text key) { return html_escape(tr::str(key)); }

// The label is escaped here through text(), so callers pass a key and no markup. The row number
// and the selected one both go to menu_row_attrs, which supplies the rest of the opening tag.
std::string button(int row, int selected, tr::text label)
{
    return "<div " + menu_row_attrs(row, selected, "btn") + ">" + text(label) + "</div>";
}

// Ends the outer "scr" div as well as adding the footer. A screen must therefore close its own
// "col" div before calling this, and must not close "scr" itself.
std::string screen_foot(bool pad, tr::text second)
{
    return foot(pad, {{"A", "Enter", tr::HINT_SELECT}, {"B", "Esc", second}}) + "</div>";
}

// True only in phase 1 or 2 and once a session exists with state 1 or higher. The null test comes
// first, so a phase without a session reads as not started. The step bars use this to mark CONNECT
// done and FIGHT current.
bool started(const Online& o)
{
    if (o.phase == 1 || o.phase == 2)
        return o.session && o.session->state >= 1;
    return false;
}

// The six characters of "KXQ-4M7" without the dash; empty when there is no code.
std::string code_chars(const std::string& shown)
{
    // Only the length is tested: positions 0 to 2 and 4 to 6 are kept and position 3 is dropped,
    // so "KXQ-4M7" gives "KXQ4M7".
    return shown.size() == 7 ? shown.substr(0, 3) + shown.substr(4) : std::string();
}

// The reverse of code_chars: "KXQ4M7" becomes "KXQ-4M7". Any other length gives an empty string,
// not a partly dashed one.
std::string dashed(const std::string& code)
{
    return code.size() == 6 ? code.substr(0, 3) + "-" + code.substr(3) : std::string();
}

} // namespace

std::string steps_bar(const std::vector<Step>& steps)
{
    // Both tables are indexed by a step's state: 0 is still to come, 1 is current, 2 is done, 3
    // has failed. They must keep the same order and length, and the range test in the loop has to
    // follow if a state is added.
    static const char* const suffix[] = {"", " now", " done", " bad"};
    static const char* const mark[] = {"", "<div class=\"pip\"></div>", "<img src=\"check.bmp\"/>", "\xC3\x97"};
    std::string out = "<div class=\"steps\">";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // A state outside 0 to 3 is drawn as 0, which keeps the index inside both tables.
        const int st = steps[i].state >= 0 && steps[i].state <= 3 ? steps[i].state : 0;
        out += std::string("<div class=\"st") + suffix[st] + "\"><div class=\"dot\">" + mark[st] +
               "</div><div class=\"lbl\">" + html_escape(steps[i].label) + "</div></div>";
        // A connecting line follows each step but the last, so four steps get three lines. The
        // line takes its look from the step on its left: it is marked done only when that step's
        // state is 2.
        if (i + 1 < steps.size())
            out += std::string("<div class=\"ln") + (st == 2 ? " done" : "") + "\"></div>";
    }
    return out + "</div>";
}

// Prefers the name the session knows and falls back to the lobby's, which goes through
// player_name_filter first. The result is not escaped and may be empty, so callers escape it and
// choose their own wording for a nameless opponent.
std::string screen_opponent(const Online& o)
{
    if (o.session && !o.session->peer_name.empty())
        return o.opponent_name();
    return player_name_filter(o.lobby_peer_name);
}

// Seconds are padded to two digits and minutes are never turned into hours: 125 gives "2:05" and
// 3700 gives "61:40".
std::string clock_text(int seconds)
{
    char t[32];
    std::snprintf(t, sizeof t, "%d:%02d", seconds / 60, seconds % 60);
    return t;
}

// Accepts the pad's B button, Escape or Backspace. Key repeats are ignored, so holding a key down
// counts as one press.
bool back_key(const SDL_Event& ev)
{
    const bool east = ev.type == SDL_CONTROLLERBUTTONDOWN && ev.cbutton.button == SDL_CONTROLLER_BUTTON_B;
    const bool key = ev.type == SDL_KEYDOWN && !ev.key.repeat &&
                     (ev.key.keysym.scancode == SDL_SCANCODE_ESCAPE || ev.key.keysym.scancode == SDL_SCANCODE_BACKSPACE);
    return east || key;
}

// Takes B and Escape but not Backspace, unlike back_key. It returns true only when it has closed
// the menu, so the caller can tell that the event was used up.
bool close_on_back(game_menu& menu, const SDL_Event& ev)
{
    const bool east = ev.type == SDL_CONTROLLERBUTTONDOWN && ev.cbutton.button == SDL_CONTROLLER_BUTTON_B;
    const bool escape = ev.type == SDL_KEYDOWN && !ev.key.repeat && ev.key.keysym.scancode == SDL_SCANCODE_ESCAPE;
    if (!east && !escape)
        return false;
    menu.close();
    return true;
}

std::string watching_html(const Online& o, int stop_row, int selected, bool pad)
{
    // Only the search for the match shows until watching brings its own
    // record of the viewer's progress into the client.
    const int stage = 0;
    const std::string title = tr::format(tr::WATCHING_CODE, {{"code", o.watch_code_text()}});
    // The non-breaking space keeps some content in the line while the first player's name is still
    // unknown.
    std::string sub = "&nbsp;";
    // The order of escaping matters here. The template is escaped before it is filled and each
    // name on its own, because the values also carry flag image markup; escaping the finished
    // string would show the image tags as text.
    if (!o.player_name(0).empty())
        sub = tr::format_str(html_escape(tr::str(tr::P1_VS_P2)),
                             {{"p1", flag_img(o.player_country(0), "flag") + html_escape(o.player_name(0))},
                              {"p2", html_escape(o.player_name(1)) + flag_img(o.player_country(1), "flag r")}});
    std::vector<Step> steps;
    const tr::text names[] = {tr::STEP_FIND, tr::STEP_START, tr::STEP_CATCH_UP, tr::STEP_WATCH};
    // Steps before the current stage are done, the stage itself is current and later ones are
    // still to come. With stage 0 the states are 1, 0, 0, 0.
    for (int i = 0; i < 4; ++i)
        steps.push_back({tr::str(names[i]), i < stage ? 2 : i == stage ? 1 : 0});
    return "<div class=\"scr\"><div class=\"col\"><div class=\"title\">" + html_escape(title) +
           "</div><div class=\"sub\">" + sub + "</div><div class=\"stepsat\">" + steps_bar(steps) +
           "</div><div class=\"status\">" + html_escape(o.status_text()) + "</div><div class=\"btns\">" +
           button(stop_row, selected, tr::BUTTON_STOP) + "</div></div>" + screen_foot(pad, tr::HINT_CLOSE_MENU);
}

std::string random_html(const Online& o, int stop_row, int selected, bool pad)
{
    // Waiting values 1 and 5 show the search; any other value is drawn as an opponent found, with
    // or without a name.
    const bool searching = o.waiting == 1 || o.waiting == 5;
    const bool go = started(o);
    std::string out = "<div class=\"scr\"><div class=\"col\"><div class=\"title\">";
    if (searching) {
        out += text(tr::FINDING_OPPONENT) + "</div><div class=\"sub\">&nbsp;</div>";
    } else {
        const std::string name = screen_opponent(o);
        out += text(tr::OPPONENT_FOUND) + "</div><div class=\"sub\">" + flag_img(o.their_country, "flag") +
               (name.empty() ? text(tr::YOUR_OPPONENT) : html_escape(name)) + "</div>";
    }
    // A pairing can start its session before the search screen learns of
    // the pairing: CONNECT is done and FIGHT on while SEARCH still shows.
    const int st[4] = {searching ? 1 : 2, searching ? 0 : 2, go ? 2 : searching ? 0 : 1, go ? 1 : 0};
    // The states in st, in the order of these steps: searching gives 1, 0, 0, 0; searching with a
    // started session 1, 0, 2, 1; found but not started 2, 2, 1, 0; found and started 2, 2, 2, 1.
    out += "<div class=\"stepsat\">" +
           steps_bar({{tr::str(tr::STEP_SEARCH), st[0]},
                      {tr::str(tr::STEP_FOUND), st[1]},
                      {tr::str(tr::STEP_CONNECT), st[2]},
                      {tr::str(tr::STEP_FIGHT), st[3]}}) +
           "</div><div class=\"status\">" + html_escape(o.status_text()) + "</div><div class=\"btns\">" +
           button(stop_row, selected, tr::BUTTON_STOP) + "</div>";
    if (o.lobby_can_watch)
        out += "<div class=\"note quiet\">" + text(tr::QUICK_WATCHABLE) + "</div>";
    return out + "</div>" + screen_foot(pad, tr::HINT_SOLO_WAIT);
}

// Draws both sides of a room: the host sees the code in large boxes, the joining player sees the
// code in the title and the host's name once it is known. A negative copy_row leaves out the copy
// button.
std::string room_code_html(const Online& o, bool hosting, int copy_row, int stop_row, int selected, bool pad)
{
    const bool go = started(o);
    const uint32_t k = o.waiting;
    // A started session outranks the waiting value: CONNECT is then done whatever k holds. Before
    // that it is current only at k 6.
    const int connect = go ? 2 : k == 6 ? 1 : 0;
    const int fight = go ? 1 : 0;
    std::string out = "<div class=\"scr\"><div class=\"col\">";
    std::vector<Step> steps;
    if (hosting) {
        out += "<div class=\"title\">" + text(tr::YOUR_ROOM_CODE) + "</div>";
        if (!o.listed_as.empty())
            out += "<div class=\"sub\">" + html_escape(tr::format(tr::LISTED_AS, {{"room", o.listed_as}})) +
                   "</div>";
        // code_chars gives an empty string unless the shown code has seven characters, so until
        // then the boxes are drawn without any code in them.
        out += "<div style=\"margin-top: 28dp\">" + code_boxes(code_chars(o.room_code_text()), "big", false, true, "") +
               "</div>";
        // Before the session starts, k 3 gives the states 2, 1, 0, 0 (room open, waiting for an
        // opponent), k 6 gives 2, 2, 1, 0, and any other value 1, 0, 0, 0.
        steps = {{tr::str(tr::STEP_ROOM_OPEN), k == 3 || k == 6 ? 2 : 1},
                 {tr::str(tr::STEP_OPPONENT), k == 6 ? 2 : k == 3 ? 1 : 0},
                 {tr::str(tr::STEP_CONNECT), connect},
                 {tr::str(tr::STEP_FIGHT), fight}};
    } else {
        const std::string name = screen_opponent(o);
        out += "<div class=\"title\">" + html_escape(tr::format(tr::JOINING_X, {{"what", o.room_code_text()}})) +
               "</div><div class=\"sub\">" +
               (name.empty() ? std::string("&nbsp;")
                             : flag_img(o.their_country, "flag") +
                                   html_escape(tr::format(tr::NAMES_ROOM, {{"name", name}}))) +
               "</div>";
        // The code step is done from the start, since joining begins with a code already entered.
        // The room counts as found only at k 6.
        steps = {{tr::str(tr::STEP_CODE), 2},
                 {tr::str(tr::STEP_ROOM_FOUND), k == 6 ? 2 : 1},
                 {tr::str(tr::STEP_CONNECT), connect},
                 {tr::str(tr::STEP_FIGHT), fight}};
    }
    out += "<div class=\"stepsat\">" + steps_bar(steps) + "</div>";
    // Only the host's branch below shows this note; a joining player gets the ordinary status text
    // instead.
    const std::string trouble = tr::render(o.wait_note);
    // One status line is picked in order: the brief "copied" notice, then the host's trouble note,
    // then the normal status. The notice needs both the time limit and a matching generation, so a
    // copy made under one generation does not show under another. A joining player at k 6 also
    // gets an explanatory line until the session starts.
    if (hosting && SDL_GetTicks64() < copied_until && o.generation == copied_generation)
        out += "<div class=\"status good\">" + text(tr::COPIED) + "</div>";
    else if (hosting && !trouble.empty())
        out += "<div class=\"status bad\">" + html_escape(trouble) + "</div>";
    else
        out += "<div class=\"status\">" + html_escape(o.status_text()) +
               (!hosting && k == 6 && !go ? "<span class=\"why\">" + text(tr::DIRECT_THEN_RELAY) + "</span>"
                                          : std::string()) +
               "</div>";
    out += "<div class=\"btns\">";
    if (copy_row >= 0)
        out += button(copy_row, selected, tr::BUTTON_COPY_CODE_CAPS);
    out += button(stop_row, selected, tr::BUTTON_STOP) + "</div></div>";
    return out + screen_foot(pad, hosting ? tr::HINT_SOLO_WAIT : tr::HINT_BACK_TO_GAME);
}

// The host is shown the addresses to pass on, the joining player the address being tried. Both
// then share the step bar, the status line and the stop button.
std::string address_html(const Online& o, const OnlineSettings& s, bool hosting, int stop_row, int selected,
                         bool pad)
{
    const bool go = started(o);
    std::string out = "<div class=\"scr\"><div class=\"col\">";
    std::vector<Step> steps;
    if (hosting) {
        // Port 7700 is left off the shown addresses. Any other port is appended to each of them,
        // so 7701 adds ":7701".
        const std::string port = o.udp_port == 7700 ? std::string() : ":" + std::to_string(o.udp_port);
        const auto& list = o.local_addresses;
        out += "<div class=\"title\">" + text(tr::WAITING_FOR_A_PLAYER) + "</div><div class=\"sub\">";
        // Two or more addresses are listed with their adapters, and from four on the list also
        // gets the "many" class.
        if (list.size() >= 2) {
            out += text(tr::ADDR_HOST_SUB_MANY) + "</div><div class=\"addresses" + (list.size() >= 4 ? " many" : "") +
                   "\">";
            // At most six addresses are shown; with eight in the list the last two are left out.
            for (std::size_t i = 0; i < list.size() && i < 6; ++i)
                out += "<div class=\"addr\"><span class=\"ip\">" + html_escape(list[i].address + port) +
                       "</span><span class=\"nic\">" + (list[i].adapter.empty() ? " " : html_escape(list[i].adapter)) +
                       "</span></div>";
            out += "</div>";
        } else {
            // Handles a list of one or none. front() is called only on a non-empty list, and an
            // empty address shows the "no network" text without a port.
            const std::string first = list.empty() ? std::string() : list.front().address;
            out += text(tr::ADDR_HOST_SUB) + "</div><div class=\"address\">" +
                   (first.empty() ? text(tr::NO_NETWORK) : html_escape(first + port)) + "</div>";
        }
        // A known name is what marks the opponent step done here, not the waiting value that the
        // room screens use.
        const bool named = !screen_opponent(o).empty();
        steps = {{tr::str(tr::STEP_OPPONENT), named ? 2 : 1},
                 {tr::str(tr::STEP_CONNECT), go ? 2 : named ? 1 : 0},
                 {tr::str(tr::STEP_FIGHT), go ? 1 : 0}};
    } else {
        // The address comes from the settings, not from the Online object, so this screen shows
        // whatever the settings hold when it is drawn.
        out += "<div class=\"title\">" + html_escape(tr::format(tr::JOINING_X, {{"what", s.address}})) +
               "</div><div class=\"sub\">" + text(tr::BY_ADDRESS) + "</div>";
        steps = {{tr::str(tr::STEP_CONNECT), go ? 2 : 1}, {tr::str(tr::STEP_FIGHT), go ? 1 : 0}};
    }
    out += "<div class=\"stepsat\">" + steps_bar(steps) + "</div><div class=\"status\">" +
           html_escape(o.status_text()) + "</div><div class=\"btns\">" + button(stop_row, selected, tr::BUTTON_STOP) +
           "</div></div>";
    return out + screen_foot(pad, hosting ? tr::HINT_SOLO_WAIT : tr::HINT_BACK_TO_GAME);
}

// Rebuilds the step bar of the activity that failed, with the failed step in state 3. The activity
// chooses the steps and the text under the title, and error_waiting tells how far the attempt got.
// A non-empty retry adds one more message above the buttons.
std::string failure_html(const Online& o, const OnlineSettings& s, int again_row, int back_row,
                         const std::string& retry, int selected, bool pad)
{
    const int k = o.error_waiting;
    std::string line;
    // Holds keys, not finished labels; the loop after the switch looks up each text and builds the
    // Step list for steps_bar.
    std::vector<std::pair<tr::text, int>> st;
    switch (o.activity) {
    case 1:
    case 7:
        line = tr::str(tr::COULDNT_OPEN_ROOM);
        // The failure moves right with progress: k 6 gives 2, 2, 3, 0 (connecting failed), k 3
        // gives 2, 3, 0, 0 (no opponent came), and any other value 3, 0, 0, 0 (the room did not
        // open).
        st = {{tr::STEP_ROOM_OPEN, k == 6 || k == 3 ? 2 : 3},
              {tr::STEP_OPPONENT, k == 6 ? 2 : k == 3 ? 3 : 0},
              {tr::STEP_CONNECT, k == 6 ? 3 : 0},
              {tr::STEP_FIGHT, 0}};
        break;
    case 2:
    case 8: {
        // A Rooms 2 entry keeps the code it was given; a plain join the room's.
        const std::string code =
            o.activity == 8 && o.wanted_code.size() == 6 ? dashed(o.wanted_code) : o.room_code_text();
        const std::string name = screen_opponent(o);
        // Left unescaped on purpose: line is escaped once where the markup is put together, and
        // escaping it here too would show entities on screen.
        line = name.empty() ? tr::format(tr::TO_ROOM, {{"code", code}})
                            : tr::format(tr::TO_NAMES_ROOM, {{"name", name}, {"code", code}});
        // The code step stays done. With k 6 the connection is the failed step (2, 2, 3, 0),
        // otherwise finding the room is (2, 3, 0, 0).
        st = {{tr::STEP_CODE, 2}, {tr::STEP_ROOM_FOUND, k == 6 ? 2 : 3}, {tr::STEP_CONNECT, k == 6 ? 3 : 0},
              {tr::STEP_FIGHT, 0}};
        break;
    }
    case 4:
        line = tr::format(tr::TO_ADDRESS, {{"address", s.address}});
        st = {{tr::STEP_CONNECT, 3}, {tr::STEP_FIGHT, 0}};
        break;
    case 5:
        line = tr::str(tr::FINDING_RANDOM);
        st = {{tr::STEP_SEARCH, k == 6 || k == 3 ? 2 : 3},
              {tr::STEP_FOUND, k == 6 || k == 3 ? 2 : 0},
              {tr::STEP_CONNECT, k == 6 ? 3 : 0},
              {tr::STEP_FIGHT, 0}};
        break;
    case 6:
        line = tr::str(tr::WATCHING_A_MATCH);
        // Watching marks its first step as failed whatever k holds.
        st = {{tr::STEP_FIND, 3}, {tr::STEP_START, 0}, {tr::STEP_CATCH_UP, 0}, {tr::STEP_WATCH, 0}};
        break;
    // Any activity without a case of its own is described as hosting by address.
    default:
        line = tr::str(tr::HOSTING_BY_ADDRESS);
        st = {{tr::STEP_CONNECT, 3}, {tr::STEP_FIGHT, 0}};
        break;
    }
    std::vector<Step> steps;
    for (const auto& [key, state] : st)
        steps.push_back({tr::str(key), state});
    std::string out = "<div class=\"scr\"><div class=\"col\"><div class=\"title red\">" + text(tr::COULDNT_CONNECT) +
                      "</div><div class=\"sub\">" + html_escape(line) + "</div><div class=\"stepsat\">" +
                      steps_bar(steps) + "</div><div class=\"status plain\">" + html_escape(tr::render(o.error)) +
                      "</div>";
    if (!retry.empty())
        out += "<div class=\"problem\">" + html_escape(retry) + "</div>";
    out += "<div class=\"btns\">" + button(again_row, selected, tr::BUTTON_TRY_AGAIN_CAPS) +
           button(back_row, selected, tr::BUTTON_BACK) + "</div></div>";
    return out + screen_foot(pad, tr::HINT_BACK);
}

namespace {

std::string score_html(const Online::MatchEnd& e)
{
    // A total of zero shows "VS" in place of a 0 to 0 score. Both result screens use this.
    if (e.score[0] + e.score[1] < 1)
        return "<div class=\"vs\">VS</div>";
    return "<div class=\"score\">" + std::to_string(e.score[0]) + " \xE2\x80\x93 " + std::to_string(e.score[1]) +
           "</div>";
}

// Says what choosing "again" will do. The key depends on three things: whether the match came
// through the lobby, whether this player hosted, and whether the opponent's name is known. The
// result is plain text that match_over_html escapes.
std::string again_note(const Online::MatchEnd& e, const OnlineSettings& s)
{
    const bool named = !e.opponent.empty();
    tr::text key;
    if (e.lobby)
        key = e.hosted ? (named ? tr::AGAIN_KEEPS_CODE : tr::AGAIN_KEEPS_CODE_ANON)
                       : (named ? tr::AGAIN_JOINS_ROOM : tr::AGAIN_JOINS_ROOM_ANON);
    else
        key = e.hosted ? (named ? tr::AGAIN_WAITS : tr::AGAIN_WAITS_ANON)
                       : (named ? tr::AGAIN_JOINS_ADDRESS : tr::AGAIN_JOINS_ADDRESS_ANON);
    // All three values are passed whichever key was picked. dashed() gives an empty code unless
    // the stored one has six characters.
    std::string note = tr::format(key, {{"name", e.opponent}, {"code", dashed(e.code)}, {"address", s.address}});
    // After a lost connection the finished note becomes the "then" part of a longer sentence, so
    // it has to be built first.
    if (e.stopped_answering)
        note = tr::format(tr::USUALLY_WIFI, {{"then", note}});
    return note;
}

} // namespace

// Draws from the record in last_end and not from a live session. A negative new_row leaves out the
// "new opponent" button; the other two rows are always drawn.
std::string match_over_html(const Online& o, const OnlineSettings& s, int again_row, int new_row, int back_row,
                            const std::string& retry, int selected, bool pad)
{
    const Online::MatchEnd& e = o.last_end;
    std::string out = std::string("<div class=\"scr\"><div class=\"col\"><div class=\"title") +
                      (e.stopped_answering ? " red" : "") + "\">" +
                      text(e.stopped_answering ? tr::CONNECTION_LOST : tr::MATCH_OVER) + "</div>";
    // Both names are escaped here, before they go into the markup, and must not be escaped again
    // below.
    const std::string me = html_escape(s.name);
    const std::string them = e.opponent.empty() ? std::string("?") : html_escape(e.opponent);
    // The host always stands on the left, with country and score 0, and the other player on the
    // right with index 1. If this player joined, the left side shows the opponent and the right
    // side is marked "me". Swapping only the names would put the wrong flags and scores beside
    // them.
    out += std::string("<div class=\"mini\"><div class=\"n") + (e.hosted ? " me" : "") + "\">" +
           flag_img(e.countries[0], "flag") + (e.hosted ? me : them) + "</div>" + score_html(e) +
           "<div class=\"n" + (e.hosted ? "" : " me") + "\">" + (e.hosted ? them : me) +
           flag_img(e.countries[1], "flag") + "</div></div>";
    out += "<div class=\"sub\">" + html_escape(tr::render(e.why)) + "</div>";
    // The ping is labelled as the last one measured when the other side stopped answering, and the
    // third cell tells a relayed connection from a direct one.
    out += "<div class=\"stats\"><div class=\"stat\"><div class=\"v\">" + clock_text(e.seconds) +
           "</div><div class=\"l\">" + text(tr::STAT_PLAYED) + "</div></div><div class=\"stat\"><div class=\"v\">" +
           html_escape(tr::format(tr::N_MS, {{"n", std::to_string(e.ping_ms)}})) + "</div><div class=\"l\">" +
           text(e.stopped_answering ? tr::STAT_LAST_PING : tr::STAT_PING) +
           "</div></div><div class=\"stat\"><div class=\"v " +
           (e.relayed ? "relay\">" + text(tr::CELL_RELAY) : "good\">" + text(tr::CELL_DIRECT)) +
           "</div><div class=\"l\">" + text(tr::STAT_CONNECTION) + "</div></div></div>";
    if (!retry.empty())
        out += "<div class=\"problem\">" + html_escape(retry) + "</div>";
    out += "<div class=\"btns\">" + button(again_row, selected, tr::BUTTON_PLAY_AGAIN_CAPS);
    if (new_row >= 0)
        out += button(new_row, selected, tr::BUTTON_NEW_OPPONENT_CAPS);
    out += button(back_row, selected, tr::BUTTON_BACK) + "</div>";
    out += "<div class=\"note\">" + html_escape(again_note(e, s)) + "</div></div>";
    return out + screen_foot(pad, tr::HINT_PLAY_SOLO);
}

// The spectator's result screen. Both names come from the record and neither side is marked "me",
// since the viewer played on neither. A negative again_row leaves out the "watch again" button.
std::string watch_over_html(const Online& o, int again_row, int back_row, const std::string& retry, int selected,
                            bool pad)
{
    const Online::MatchEnd& e = o.last_end;
    std::string out = "<div class=\"scr\"><div class=\"col\"><div class=\"title\">" + text(tr::MATCH_OVER) +
                      "</div><div class=\"mini\"><div class=\"n\">" + flag_img(e.countries[0], "flag") +
                      html_escape(e.names[0]) + "</div>" + score_html(e) + "<div class=\"n\">" +
                      html_escape(e.names[1]) + flag_img(e.countries[1], "flag") + "</div></div>";
    // The time sentence is formatted first and then placed inside the "why" sentence. Both stay
    // unescaped until the whole is escaped once below.
    const std::string watched = tr::format(tr::WATCHED_FOR, {{"time", clock_text(e.seconds)}});
    out += "<div class=\"sub\">" +
           html_escape(tr::format(tr::WATCH_OVER_WHY, {{"why", tr::render(e.why)}, {"watched", watched}})) + "</div>";
    if (!retry.empty())
        out += "<div class=\"problem\">" + html_escape(retry) + "</div>";
    out += "<div class=\"btns\">";
    if (again_row >= 0)
        out += button(again_row, selected, tr::BUTTON_WATCH_AGAIN);
    out += button(back_row, selected, tr::BUTTON_BACK) + "</div><div class=\"note\">" + text(tr::WATCH_AGAIN_NOTE) +
           "</div></div>";
    return out + screen_foot(pad, tr::HINT_PLAY_SOLO);
}

} // namespace online_menu
