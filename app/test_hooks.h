// The hooks that let scripts drive the program: timed keys, clicks and window
// sizes, a virtual pad, raw arcade bits, window captures, a simulated slow
// screen, the test clock that times them, and the board's clock.
#pragma once

#include "app/game_link.h"
#include "settings/settings.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

struct TimedPress {
    std::uint64_t from = 0;
    std::string name;
    std::uint64_t to = 0;  // 0: the default release
};

struct TestBits {
    std::uint32_t bits = 0;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

struct Shot {
    std::int64_t at = 0;  // -1 once taken
    std::string file;
};

// The parsers, over a variable's value (null: unset).
std::vector<TimedPress> parse_timed_presses(const char* value);
std::vector<TestBits> parse_test_bits(const char* value);
std::vector<Shot> parse_shots(const char* value);
std::uint32_t test_bits_at(const std::vector<TestBits>& bits, std::uint64_t turn);

// The board clock's seconds since 1950 for a local time (seconds since 1970
// as if it were UTC); `noon` moves it to noon of its day.
std::uint32_t board_clock_seconds(long long local_as_utc, bool fixed, bool noon);
// Sets the board's clock counter from the local time, or the fixed time
// with ZK4_CLOCK=fixed.
void set_board_clock(orvex2::Board& board, const Settings& settings, KnownEdition edition);

class TestHooks {
public:
    // Reads the variables (once per run).
    TestHooks();
    ~TestHooks();

    // The test clock for this turn.
    void start_turn(std::uint64_t turn);
    // Timed keys, clicks, sizes and the virtual pad (step 4 of the turn).
    void timed_inputs(SDL_Window* window);
    // Window captures, after the menus are drawn.
    void captures(SDL_Renderer* renderer);
    // The simulated slow screen, after the present.
    void after_present();
    // At the end of start-up: attach the virtual pad when pad inputs are given.
    void attach_pad();
    std::uint32_t bits_for(std::uint64_t turn) const { return test_bits_at(bits, turn); }
    void end_turn() { previous = clock; }
    bool lockstep() const { return lockstep_on; }
    std::uint64_t test_clock() const { return clock; }
    void release_pad();

private:
    bool fires(std::uint64_t x) const { return previous < x && x <= clock; }
    void key_event(SDL_Window* window, const std::string& name, bool down);

    bool lockstep_on = false;
    bool test_ms = false;
    std::uint64_t ms_start = 0;
    bool ms_started = false;
    std::uint64_t turn = 0;
    std::uint64_t clock = 0;
    std::uint64_t previous = 0;
    std::vector<TimedPress> keys;
    std::vector<TimedPress> pad;
    std::vector<TestBits> bits;
    std::vector<Shot> shots;
    struct Release {
        std::uint64_t at;
        int button;
    };
    std::vector<Release> releases;
    int virtual_index = -1;
    SDL_Joystick* virtual_pad = nullptr;
    double screen_hz = 0;
    std::uint64_t screen_tick = 0;
};

// A scripted Rooms 2 player: the online input it gives at each online step
// (ZK4PLAY_ROOM2_AWAY_AFTER, _FIGHT, _REMATCH_AFTER, _WINNER_IDLE and
// _SPAM_START, each read once).
class Room2Behaviour {
public:
    Room2Behaviour();

    struct At {
        bool in_room = false;
        bool seated = false;
        bool watching = false;
        std::uint64_t ticks_ms = 0;  // since SDL started
        std::uint64_t fields_run = 0;
    };
    // The value for this step; `away` is set once the player has gone
    // quiet (no Start is carried for it either). `track` is the client's
    // scan of the Start presses, run only while fighting.
    std::uint16_t input(std::uint16_t value, const At& at, const std::function<int()>& track, bool& away);

    // ZK4PLAY_ROOM2_LEAVE_AT: the turn to leave the room at; -1 none.
    long long leave_at = -1;
    // ZK4PLAY_ROOM2_WATCH: the room's match is to be watched once one runs;
    // cleared once asked.
    bool watch_room = false;

private:
    std::uint64_t away_after_ms = 0;
    bool away_set = false;
    bool fight = false;
    bool win = false;
    bool winner_idle = false;
    bool spam_start = false;
    std::uint64_t rematch_after_ms = 0;
    std::uint64_t x = 0;
    bool seeded = false;
    std::uint64_t noted_at = 0;
    bool noted = false;
    std::uint64_t presses = 0;
    int countdown = 0;
    std::uint16_t held = 0;
};
