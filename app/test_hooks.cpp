// Test automation hooks.
#include "app/test_hooks.h"

#include "platform/sdl/sdl3.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Splits on each separator and keeps empty parts: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty part. The callers therefore have to skip empty items themselves.
std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(sep, at);
        if (end == std::string::npos)
            end = text.size();
        parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

bool log_on() { return std::getenv("ZK4PLAY_TEST_LOG") != nullptr; }

} // namespace

// Reads comma-separated "name@from" or "name@from-to" items. A null value gives an empty list, and
// items without '@' are dropped. "A@10-20" gives from 10 and to 20. Without the second number, to
// is left unset, and timed_inputs picks the release time.
std::vector<TimedPress> parse_timed_presses(const char* value)
{
    std::vector<TimedPress> list;
    if (!value)
        return list;
    for (const std::string& item : split(value, ',')) {
        if (item.empty())
            continue;
        size_t at = item.find('@');
        if (at == std::string::npos)
            continue;
        TimedPress p;
        p.name = item.substr(0, at);
        const char* rest = item.c_str() + at + 1;
        char* end = nullptr;
        p.from = std::strtoull(rest, &end, 10);
        // strtoull leaves end on the first character after the number, so a '-' there means that a
        // second number follows.
        if (*end == '-')
            p.to = std::strtoull(end + 1, nullptr, 10);
        list.push_back(p);
    }
    return list;
}

// Turns items such as "up@5-9" into a bit mask with an inclusive turn range. Unknown names leave
// the mask at 0 and are dropped, as are items without a readable first number.
std::vector<TestBits> parse_test_bits(const char* value)
{
    static const struct {
        const char* name;
        std::uint32_t bits;
    } names[] = {{"start", 0x8000}, {"up", 0x2000}, {"down", 0x1000}, {"left", 0x800},
                 {"right", 0x400},  {"p", 0x200},   {"k", 0x100},     {"g", 0x80}};
    std::vector<TestBits> list;
    if (!value)
        return list;
    for (const std::string& item : split(value, ',')) {
        size_t at = item.find('@');
        if (at == std::string::npos)
            continue;
        const std::string name = item.substr(0, at);
        std::uint32_t b = 0;
        for (const auto& n : names)
            if (name == n.name)
                b = n.bits;
        if (!b)
            continue;
        unsigned long long from = 0, to = 0;
        int got = std::sscanf(item.c_str() + at + 1, "%llu-%llu", &from, &to);
        if (got < 1)
            continue;
        // With one number the range covers four turns, since both ends count: "up@5" holds for
        // turns 5 to 8.
        if (got == 1)
            to = from + 3;
        list.push_back({b, from, to});
    }
    return list;
}

// Reads "time:file" items. The first colon ends the time, so the file name may contain further
// colons but no comma, which separates items.
std::vector<Shot> parse_shots(const char* value)
{
    std::vector<Shot> list;
    if (!value)
        return list;
    for (const std::string& item : split(value, ',')) {
        size_t colon = item.find(':');
        if (colon == std::string::npos)
            continue;
        list.push_back({static_cast<std::int64_t>(std::strtoull(item.c_str(), nullptr, 10)), item.substr(colon + 1)});
    }
    return list;
}

// Overlapping ranges are combined, so "up" and "p" active on the same turn give 0x2000 | 0x200 =
// 0x2200.
std::uint32_t test_bits_at(const std::vector<TestBits>& bits, std::uint64_t turn)
{
    std::uint32_t word = 0;
    for (const TestBits& b : bits)
        if (b.from <= turn && turn <= b.to)
            word |= b.bits;
    return word;
}

// A negative local_as_utc means that the time is unknown and gives the same start value as fixed.
// The fixed case returns before the noon step, so noon has no effect on it.
std::uint32_t board_clock_seconds(long long local_as_utc, bool fixed, bool noon)
{
    // 1970-01-01 counted from 1950-01-01, the board clock's epoch.
    const long long epoch = 631152000;
    if (fixed)
        return static_cast<std::uint32_t>(epoch);
    long long s = local_as_utc < 0 ? epoch : local_as_utc + epoch;
    // Drops the time of day and adds twelve hours. For local_as_utc 100000, s is 631252000, the
    // day starts at 631238400 and the result is 631281600. This keeps the local date because the
    // epoch offset is a whole number of days (7305).
    if (noon)
        s = s / 86400 * 86400 + 43200;
    return static_cast<std::uint32_t>(s);
}

void set_board_clock(orvex2::Board& board, const Settings& settings, KnownEdition edition)
{
    // Evaluated once, on the first call; later changes to the variable have no effect in this
    // process.
    static const bool fixed = [] {
        const char* v = std::getenv("ZK4_CLOCK");
        return v && std::strcmp(v, "fixed") == 0;
    }();
    long long local = -1;
    if (!fixed) {
        std::time_t now = std::time(nullptr);
        std::tm parts{};
        // timegm reads the local wall-clock fields as if they were UTC, so the result includes the
        // zone offset: 14:00 local time stays 14:00 on the board. If localtime_r fails, local
        // stays -1 and the default date is used.
        if (localtime_r(&now, &parts))
            local = static_cast<long long>(timegm(&parts));
    }
    const bool noon = settings.card_panels && (settings.card_style == 0 || settings.card_style == 1) &&
                      board.rom_board.game_image.size() >= 312 && edition == KnownEdition::zamirel;
    const std::uint32_t s = board_clock_seconds(local, fixed, noon);
    board.brell.rtc_reset_value = s;
    board.brell.rtc = s;
}

// The environment is read once, here. The switches test for presence, so even an empty value turns
// them on, while unset lists parse to empty ones.
TestHooks::TestHooks()
{
    lockstep_on = std::getenv("ZK4PLAY_LOCKSTEP") != nullptr;
    test_ms = std::getenv("ZK4PLAY_TEST_MS") != nullptr;
    keys = parse_timed_presses(std::getenv("ZK4PLAY_KEYS"));
    pad = parse_timed_presses(std::getenv("ZK4PLAY_PAD"));
    bits = parse_test_bits(std::getenv("ZK4PLAY_BITS"));
    shots = parse_shots(std::getenv("ZK4PLAY_SHOTS"));
    if (const char* hz = std::getenv("ZK4PLAY_TEST_SCREEN_HZ"))
        screen_hz = std::atof(hz);
}

TestHooks::~TestHooks() { release_pad(); }

// Clearing the pointer makes a second call harmless. virtual_index is kept, so a later
// timed_inputs call opens the pad again.
void TestHooks::release_pad()
{
    if (virtual_pad)
        SDL_JoystickClose(virtual_pad);
    virtual_pad = nullptr;
}

// Sets the clock that the captures and the log use. Call it before the other hooks of the same
// turn, as they read turn and clock.
void TestHooks::start_turn(std::uint64_t t)
{
    turn = t;
    if (lockstep_on) {
        // Lockstep derives milliseconds from the turn at 60 turns a second, so turn 90 gives 1500
        // regardless of real time. Multiplying before dividing keeps rounding errors from adding
        // up. It takes precedence over test_ms.
        clock = turn * 1000 / 60;
    } else if (test_ms) {
        std::uint64_t now = sdl3::get_ticks_ns() / 1000000;
        // The first turn sets the origin, so real milliseconds count from 0 there and not from
        // program start.
        if (!ms_started) {
            ms_start = now;
            ms_started = true;
        }
        clock = now - ms_start;
    } else {
        clock = turn;
    }
}

void TestHooks::key_event(SDL_Window* window, const std::string& whole, bool down)
{
    // "Ctrl+Shift+S": every part before a '+' that is not the last character is a modifier.
    Uint16 mod = 0;
    std::string name = whole;
    for (;;) {
        size_t plus = name.find('+');
        // A '+' in last place is the key itself: "Ctrl++" strips "Ctrl" and leaves "+".
        if (plus == std::string::npos || plus + 1 >= name.size())
            break;
        const std::string part = name.substr(0, plus);
        if (part == "Gui" || part == "Cmd")
            mod |= KMOD_GUI;
        else if (part == "Ctrl")
            mod |= KMOD_CTRL;
        else if (part == "Shift")
            mod |= KMOD_SHIFT;
        else if (part == "Alt")
            mod |= KMOD_ALT;
        name = name.substr(plus + 1);
    }
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window ? SDL_GetWindowID(window) : 0;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = 0;
    e.key.keysym.scancode = SDL_GetScancodeFromName(name.c_str());
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
    // Pushing a key event into the queue does not make SDL produce text, so a plain
    // single-character key or Space gets its own text event. Presses with a modifier are left out
    // because they stand for shortcuts.
    if (down && mod == 0 && (name.size() == 1 || name == "Space") && SDL_IsTextInputActive()) {
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        text.text.windowID = e.key.windowID;
        text.text.text[0] = name == "Space" ? ' ' : name[0];
        SDL_PushEvent(&text);
    }
    if (log_on())
        std::fprintf(stderr, "(test) %s %s at %llu\n", whole.c_str(), down ? "down" : "up",
                     static_cast<unsigned long long>(clock));
}

void TestHooks::timed_inputs(SDL_Window* window)
{
    for (const TimedPress& k : keys) {
        const bool from_fires = fires(k.from);
        if (from_fires) {
            // "Size:800x600" resizes the window once and has no release, which is why the release
            // half below skips it too.
            if (k.name.rfind("Size:", 0) == 0) {
                int w = 0, h = 0;
                if (std::sscanf(k.name.c_str() + 5, "%dx%d", &w, &h) == 2 && w >= 1 && h > 0 && window)
                    SDL_SetWindowSize(window, w, h);
                continue;
            }
            if (k.name.rfind("Click:", 0) == 0) {
                float x = 0, y = 0;
                std::sscanf(k.name.c_str() + 6, "%f:%f", &x, &y);
                // The motion event goes first so that the pointer is at the target before the
                // button goes down.
                SDL_Event m{};
                m.type = SDL_MOUSEMOTION;
                m.motion.windowID = window ? SDL_GetWindowID(window) : 0;
                m.motion.x = static_cast<Sint32>(x);
                m.motion.y = static_cast<Sint32>(y);
                SDL_PushEvent(&m);
                SDL_Event b{};
                b.type = SDL_MOUSEBUTTONDOWN;
                b.button.windowID = m.motion.windowID;
                b.button.button = SDL_BUTTON_LEFT;
                b.button.state = SDL_PRESSED;
                b.button.clicks = 1;
                b.button.x = m.motion.x;
                b.button.y = m.motion.y;
                SDL_PushEvent(&b);
                continue;
            }
            key_event(window, k.name, true);
            continue;
        }
        if (k.name.rfind("Size:", 0) == 0)
            continue;
        // With no explicit end, the release comes 30 clock units later under test_ms and 2
        // otherwise, so from 10 gives 40 or 12.
        const std::uint64_t release = k.to ? k.to : k.from + (test_ms ? 30 : 2);
        if (!fires(release))
            continue;
        if (k.name.rfind("Click:", 0) == 0) {
            float x = 0, y = 0;
            std::sscanf(k.name.c_str() + 6, "%f:%f", &x, &y);
            SDL_Event b{};
            b.type = SDL_MOUSEBUTTONUP;
            b.button.windowID = window ? SDL_GetWindowID(window) : 0;
            b.button.button = SDL_BUTTON_LEFT;
            b.button.state = SDL_RELEASED;
            b.button.clicks = 1;
            b.button.x = static_cast<Sint32>(x);
            b.button.y = static_cast<Sint32>(y);
            SDL_PushEvent(&b);
        } else {
            key_event(window, k.name, false);
        }
    }

    if (virtual_index < 0)
        return;
    if (!virtual_pad)
        virtual_pad = SDL_JoystickOpen(virtual_index);
    // Without test_ms, pad times are matched against the turn number, even in lockstep, where
    // clock holds milliseconds. Release times below are computed in the same unit.
    auto due = [&](std::uint64_t x) { return test_ms ? fires(x) : turn == x; };
    for (const TimedPress& p : pad) {
        if (!due(p.from) || !virtual_pad)
            continue;
        size_t eq = p.name.find('=');
        if (eq == std::string::npos) {
            SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(p.name.c_str());
            if (button == SDL_CONTROLLER_BUTTON_INVALID)
                continue;
            SDL_JoystickSetVirtualButton(virtual_pad, button, 1);
            releases.push_back({p.to ? p.to : (test_ms ? clock + 100 : turn + 3), button});
            if (log_on())
                std::fprintf(stderr, "(test) pad %s at %llu\n", p.name.c_str(), static_cast<unsigned long long>(clock));
        } else {
            SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(p.name.substr(0, eq).c_str());
            if (axis == SDL_CONTROLLER_AXIS_INVALID)
                continue;
            // The clamp keeps the product within Sint16: "leftx=-0.5" gives -16383. An axis has no
            // timed release and holds its value until another item sets it, so centring needs an
            // item such as "leftx=0".
            double v = std::clamp(std::atof(p.name.c_str() + eq + 1), -1.0, 1.0);
            SDL_JoystickSetVirtualAxis(virtual_pad, axis, static_cast<Sint16>(v * 32767));
        }
    }
    for (const Release& r : releases)
        if (due(r.at) && virtual_pad)
            SDL_JoystickSetVirtualButton(virtual_pad, r.button, 0);
}

// Attaches a virtual controller when pad items exist. On failure virtual_index is negative, and
// timed_inputs then stops after the keys.
void TestHooks::attach_pad()
{
    if (pad.empty())
        return;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // The counts cover the SDL game controller axis and button enums, whose values timed_inputs
    // passes directly as virtual axis and button numbers.
    desc.naxes = 6;
    desc.nbuttons = 21;
    desc.name = "Test pad";
    virtual_index = SDL_JoystickAttachVirtualEx(&desc);
    std::fprintf(stderr, "(test) a virtual pad: %s\n", virtual_index >= 0 ? "attached" : SDL_GetError());
}

// Must run after drawing and before the present, since SDL does not guarantee the back buffer's
// contents afterwards.
void TestHooks::captures(SDL_Renderer* renderer)
{
    for (Shot& s : shots) {
        // Comparing with "not yet reached" instead of equality still takes the shot when the clock
        // jumps past its time.
        if (s.at == -1 || static_cast<std::int64_t>(clock) < s.at)
            continue;
        // Marked as done before the attempt, so a failed capture is not retried on each turn.
        s.at = -1;
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!surface)
            continue;
        if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch) == 0 &&
            SDL_SaveBMP(surface, s.file.c_str()) == 0)
            std::fprintf(stderr, "(test) window saved at %llu: %s\n", static_cast<unsigned long long>(clock),
                         s.file.c_str());
        SDL_FreeSurface(surface);
    }
}

// Imitates a display of screen_hz by waiting for the next tick; zero or less turns this off. At 60
// the step is 16666666 ns.
void TestHooks::after_present()
{
    if (screen_hz <= 0)
        return;
    const std::uint64_t now = sdl3::get_ticks_ns();
    const std::uint64_t step = static_cast<std::uint64_t>(1e9 / screen_hz);
    if (screen_tick == 0)
        screen_tick = now;
    // Moves forward in whole steps, so a late frame waits for the next tick of the same grid and
    // does not shift the rhythm.
    while (screen_tick <= now)
        screen_tick += step;
    sdl3::delay_until_ns(screen_tick);
}

Room2Behaviour::Room2Behaviour()
{
    if (const char* v = std::getenv("ZK4PLAY_ROOM2_AWAY_AFTER")) {
        away_set = true;
        // Seconds become milliseconds, so "2.5" gives 2500. Negative values are raised to 0 first
        // because converting a negative double to an unsigned type is undefined.
        away_after_ms = std::uint64_t(std::max(0.0, std::atof(v)) * 1000);
    }
    if (const char* v = std::getenv("ZK4PLAY_ROOM2_FIGHT")) {
        fight = true;
        win = std::strcmp(v, "win") == 0;
    }
    winner_idle = std::getenv("ZK4PLAY_ROOM2_WINNER_IDLE") != nullptr;
    spam_start = std::getenv("ZK4PLAY_ROOM2_SPAM_START") != nullptr;
    if (const char* v = std::getenv("ZK4PLAY_ROOM2_REMATCH_AFTER"))
        rematch_after_ms = std::uint64_t(std::max(0.0, std::atof(v)) * 1000);
    if (const char* v = std::getenv("ZK4PLAY_ROOM2_LEAVE_AT"))
        leave_at = std::atoll(v);
    watch_room = std::getenv("ZK4PLAY_ROOM2_WATCH") != nullptr;
}

// Returns the input word for one call. Being away overrides everything with 0; the fight mode
// replaces the incoming value, and spam_start adds to whatever is left.
std::uint16_t Room2Behaviour::input(std::uint16_t value, const At& at, const std::function<int()>& track, bool& away)
{
    constexpr std::uint16_t START = 0x100;
    away = away_set && at.ticks_ms >= away_after_ms;
    if (away)
        return 0;
    if (fight && at.in_room && at.seated && !at.watching) {
        if (!seeded) {
            seeded = true;
            x = std::uint64_t(sdl3::get_ticks_ns()) ^ 0x9e3779b97f4a7c15ull;
        }
        int s = track();
        // Sets START on six of every forty calls, so the button is released between presses
        // instead of being held.
        auto press = [&] { return ++presses % 40 < 6 ? START : std::uint16_t(0); };
        if (s == 3) {
            // Records when state 3 began. The other branches clear noted, so each new entry into
            // state 3 starts the rematch wait afresh.
            if (!noted) {
                noted = true;
                noted_at = at.ticks_ms;
            }
            value = at.ticks_ms - noted_at >= rematch_after_ms ? press() : 0;
        } else if (s == 1) {
            noted = false;
            value = press();
        } else {
            noted = false;
            value = 0;
        }
        if (win && s != 1 && !(winner_idle && s == 4)) {
            // A new random combination is drawn when the countdown runs out. With a countdown of 3
            // to 10, each one lasts 4 to 11 calls, including the call that draws it.
            if (countdown-- <= 0) {
                // A xorshift step. Zero would stay zero forever, so x must start nonzero.
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                countdown = int((x >> 12) & 7) + 3;
                held = 0;
                // Each choice uses its own bits of x, so the odds are independent: 1 in 8 for bit
                // 1, 1 in 4 for bit 2, 1 in 2 for bit 4. Low bits 0x024 give 1 | 2 | 4 | 0x10 |
                // 0x20 = 0x37.
                if ((x & 0x700) == 0)
                    held |= 1;
                if ((x & 0xC0) == 0)
                    held |= 2;
                if (x & 0x20)
                    held |= 4;
                // The else-if pairs keep 0x10 and 0x08 from being held together, and likewise 0x40
                // and 0x20 below.
                if ((x & 3) == 0)
                    held |= 0x10;
                else if ((x & 3) == 1)
                    held |= 0x08;
                if ((x & 0x1C) == 0)
                    held |= 0x40;
                else if ((x & 0x1C) == 4)
                    held |= 0x20;
            }
            value |= held;
        }
    }
    // Presses START for three of every ten fields, whether or not the player is seated.
    if (spam_start && at.in_room && at.fields_run % 10 < 3)
        value |= START;
    return value;
}
