// What the online overlay keeps from one main-loop turn to the next, and the
// small rules of its step that stand on their own.
#pragma once

#include "app/net_panel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The catching-up figure over a watched Rooms 2 match: it never goes down
// within one watched match, and a catch-up shorter than 300 frames shows none.
struct CatchUpShown {
    int shown_pct = -1;              // the percentage last shown
    std::uint64_t pct_match = 0;     // the watched match it belongs to
    bool short_catch_up = false;     // that match's catch-up shows no percentage
};

// The percentage to show while the watcher replays `done` of `target` frames
// of `match`; -1 for "Getting the match...".
int catch_up_percent(CatchUpShown& c, std::uint32_t target, std::uint32_t done, std::uint64_t match);

// The Rooms 2 room's own banner while it lasts (`now` before `until`, on the
// client's clock): kind 1 this player lost and goes back to the line, 3 it
// plays after this match, 5 it won by forfeit. Nothing for any other kind.
struct RoomBanner {
    std::string title, sub;
};
std::optional<RoomBanner> room_banner(int kind, double until, double now, const std::string& name, int streak);

// The overlay's state for the whole run; only its step touches it.
struct OverlayState {
    bool hold_shown = false;        // the dropped-connection notice is up (latched)
    bool was_watching = false;      // watching when the main thread's priority last changed
    bool priority_said = false;     // a failed change of it was logged
    bool menu_was_open = false;     // the menu was open at the end of the last step
    bool alone_handled = false;     // the "alone at the table" opening was done this idle spell
    bool room_page_auto = false;    // the room's page was pushed by the step this idle spell
    bool room_page_by_alone = false;
    std::uint64_t idle_since = 0;   // SDL ticks when the Rooms 2 idle spell began
    int page_key = 0;               // the room's view the open online page was last rebuilt for
    std::uint64_t notice_since = 0; // SDL ticks when the room's match display began
    CatchUpShown catch_up;
    NetPanel panel;
    // What the open online page was last kept fresh for: the timed render
    // (SDL ticks), the phase and the room code seen (the code only while
    // nothing captured the keys), and the status text at the last timed look.
    std::uint64_t last_refresh = 0;
    int last_phase = 0;
    std::string last_code;
    std::string last_status;
};

// What the open online page needs in this turn.
enum class PageUpkeep {
    none,
    rebuild,         // built again in place: what it shows has other rows now
    refresh,         // rendered again from the client
    follow_browser,  // the room browser follows the lobby's listing
};

// The facts of this turn that decide it.
struct PageFacts {
    bool menu_open = false;
    bool top_online = false;  // the top page is the online page
    bool capture = false;     // a page captures the keys
    int phase = 0;
    int page_key = 0;         // the Rooms 2 room's view the page should show
    bool ready_call = false;  // a Rooms 2 ready call waits for this player
    std::string code;         // the room code shown
    std::uint64_t now = 0;    // SDL ticks
};

// Rebuilt when the phase, the room code or the room's view changes; else
// rendered again every 251 ms during a ready call, every 500 ms in a match
// or while watching, and while waiting when the status text moved (looked at
// every 250 ms). `status` is asked only at those looks.
PageUpkeep page_upkeep(OverlayState& st, const PageFacts& f, const std::function<std::string()>& status);

// The seconds before an interrupted session gives the match up, rounded up;
// 0 for a session that hears its peer.
int hold_seconds_left(bool interrupted, double give_up_ms, double now_ms, double last_heard_ms);

// Whether the dropped-connection notice shows: only in the last 6 seconds
// before the give-up and past the match-start panel, and once up it stays
// until the connection is back.
bool hold_rule(bool interrupted, bool already_shown, int seconds_left, bool versus_up);

// The Start control's name on the prompt: the pad's button when the player
// has a pad and a button on Start (100 the left trigger, 101 the right one),
// else the key's; in capitals.
std::string start_key_name(bool have_pad, int pad_button, const char* pad_name, const char* key_name);
