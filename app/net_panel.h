// The net statistics panel over an online match or a watched one: the
// figures of the link put into the overlay's record, the grade of the
// connection, and when the warning that one computer is behind shows.
#pragma once

#include <cstdint>

class Online;
class game_menu;
struct NetStats;
struct OnlineSettings;
namespace online {
class Room2Client;
}

// What the grading keeps from one refresh to the next (and from one match to
// the next); times in milliseconds of one steady clock.
struct NetGrading {
    // The stall total at the start of the measuring window, when it started
    // (negative: none), and the stalled frames a second it measured.
    double stall_base = 0;
    double stall_base_at = -1;
    double stall_rate = 0;
    // The behind value the figures point to, since when, the value on show,
    // and since when the shown one no longer matches (negative: not counting).
    int behind_candidate = 0;
    double behind_candidate_since = -1;
    int behind_shown = 0;
    double behind_clear_since = -1;
};

// A new stall total at `now`: measured over windows of at least a second; a
// window older than 3 s, or a total that went down (a new session), starts
// over with a rate of 0.
void measure_stalls(NetGrading& g, double stall_ms, double now);

// 0 good, 1 fair, 2 poor.
int connection_quality(int delay, int rollback, bool interrupted, double stall_rate);

// The frame advantage at `now` moves the warning: 1 the opponent's computer
// is behind (we run ahead and keep stalling), 2 this one is. A warning shows
// after 5 s of the same signal and goes 5 s after the signal left it.
// Returns the value on show.
int behind_warning(NetGrading& g, double advantage, double now);

// The panel's state for the run.
struct NetPanel {
    NetGrading grading;
    bool stats_shown = false;  // the record was shown at the last refresh
    std::uint64_t stats_at = 0;  // SDL ticks of the last refresh
    int test_behind = -1;       // ZK4PLAY_TEST_BEHIND, read once (-1 unset)
};

// The panel's turn, in the turns the overlay wants it (a match or watching,
// past the versus panel): refreshes the record about four times a second
// (at once when the connection's interrupted flag flips) and shows it, or
// clears the net line when there is nothing to show.
void net_panel_step(NetPanel& panel, NetStats& record, Online& client, online::Room2Client* rooms2,
                    const OnlineSettings& settings, game_menu& menu, std::uint64_t ticks, double clock_ms);

// Fills `record` from the running match of `client`; false without a session.
bool fill_match_stats(NetStats& record, NetGrading& g, const Online& client, bool detailed, double clock_ms,
                      int test_behind);
