// Bindings: defaults, their names in settings.ini, and control lists.
#include "settings/bindings.h"

#include <SDL2/SDL_scancode.h>
#include <SDL2/SDL_keyboard.h>

#include <algorithm>
#include <cctype>
#include <strings.h>
#include <unordered_map>

namespace {

// The gamepad API's button names by number. The numbers are those of the
// newer API, whose first 21 agree with the one linked here; the table keeps
// the later ones readable as well.
constexpr const char* button_names[] = {
    "a", "b", "x", "y", "back", "guide", "start", "leftstick", "rightstick",
    "leftshoulder", "rightshoulder", "dpup", "dpdown", "dpleft", "dpright",
    "misc1", "paddle1", "paddle2", "paddle3", "paddle4", "touchpad",
    "misc2", "misc3", "misc4", "misc5", "misc6"};
constexpr int kButtonNames = sizeof(button_names) / sizeof(button_names[0]);

// Positions in button_names, so they have to move with the table: kWest, 2, is saved as "x" and
// kStartButton, 6, as "start".
constexpr int kSouth = 0, kEast = 1, kWest = 2, kBack = 4, kStartButton = 6;
constexpr int kLeftShoulder = 9, kRightShoulder = 10;

// Reads "#<digits>" as a code, clamped to the scancode range.
std::int32_t numbered_key(const std::string& value)
{
    std::int64_t n = 0;
    // Clamping at every digit keeps a long number from overflowing: "#9999" stops at 1000 and
    // comes out as 511. Reading ends at the first character that is not a digit, so "#12x" gives
    // 12.
    for (size_t i = 1; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i)
        n = std::min<std::int64_t>(n * 10 + (value[i] - '0'), 1000);
    return static_cast<std::int32_t>(std::min<std::int64_t>(n, 511));
}

std::int32_t read_key(const std::string& value)
{
    if (value == "none")
        return 0;
    // A digit must follow the "#"; a lone "#" goes on to the name lookup instead.
    if (value.size() >= 2 && value[0] == '#' && std::isdigit(static_cast<unsigned char>(value[1])))
        return numbered_key(value);
    return key_from_name(value);
}

// The triggers have no entry in button_names, so their names are matched here first, in exact
// lower case, while the table's names ignore case.
std::int32_t read_button(const std::string& value)
{
    if (value == "lefttrigger")
        return kLeftTrigger;
    if (value == "righttrigger")
        return kRightTrigger;
    return button_from_name(value);
}

void add_line(std::string& out, const std::string& key, const std::string& value)
{
    out += key;
    out += " = ";
    out += value;
    out += '\n';
}

} // namespace

// Player 0 gets the first key set and any other number the second; both share one pad layout. The
// columns follow the order of control_names, because read() and write() pair names and fields by
// the same index. A key of 0 is unbound.
Bindings Bindings::defaults(int player)
{
    Bindings b;
    // up, down, left, right, guard, punch, kick, then start and coin.
    static constexpr std::int32_t keys_p1[kControlCount] = {82, 81, 80, 79, 29, 27, 6, 0, 0, 0, 0, 30, 34, 0};
    static constexpr std::int32_t keys_p2[kControlCount] = {12, 14, 13, 15, 5, 17, 16, 0, 0, 0, 0, 31, 35, 0};
    static constexpr std::int32_t pads[kControlCount] = {
        kNoButton, kNoButton, kNoButton, kNoButton, kWest, kSouth, kEast,
        kLeftTrigger, kRightShoulder, kLeftShoulder, kRightTrigger, kStartButton, kNoButton, kBack};
    const std::int32_t* keys = player == 0 ? keys_p1 : keys_p2;
    for (int i = 0; i < kControlCount; ++i) {
        b.key[i] = keys[i];
        b.pad[i] = pads[i];
        b.key2[i] = kNoKey;
        b.pad2[i] = kNoButton;
    }
    return b;
}

// Lays the file's entries over what b already holds: a control without an entry keeps its binding,
// so the caller decides the starting values. Names are built as prefix, group and control, with
// "p1_" for player 0 and "p2_" otherwise.
void Bindings::read(Bindings& b, const std::map<std::string, std::string>& keys, int player,
                    std::vector<std::string>* unknown)
{
    const std::string prefix = player == 0 ? "p1_" : "p2_";
    auto take = [&](const char* group, const char* control, std::int32_t& field, bool button) {
        auto it = keys.find(prefix + group + control);
        if (it == keys.end())
            return;
        // "none" is a choice; a name that means nothing must not unbind the control.
        const std::int32_t value = button ? read_button(it->second) : read_key(it->second);
        const std::int32_t nothing = button ? kNoButton : kNoKey;
        // Both "none" and an unknown name read as the empty value, so only the text tells them
        // apart. The test is exact: "None" is reported in unknown and the old binding stays.
        if (value == nothing && it->second != "none") {
            if (unknown)
                unknown->push_back(it->first);
            return;
        }
        field = value;
    };
    for (int i = 0; i < kControlCount; ++i) {
        take("key_", control_names[i], b.key[i], false);
        take("pad_", control_names[i], b.pad[i], true);
        take("key2_", control_names[i], b.key2[i], false);
        take("pad2_", control_names[i], b.pad2[i], true);
    }
    auto it = keys.find(prefix + "pad");
    if (it != keys.end())
        b.pad_choice = it->second;
}

// First bindings are written even when empty, as "none", because a missing line would bring the
// default back on loading. Second bindings are left out when empty, which matches defaults(),
// where they start unbound.
void Bindings::write(const Bindings& b, int player, std::string& out)
{
    const std::string prefix = player == 0 ? "p1_" : "p2_";
    add_line(out, prefix + "pad", b.pad_choice);
    for (int i = 0; i < kControlCount; ++i)
        add_line(out, prefix + "key_" + control_names[i], key_name(b.key[i]));
    for (int i = 0; i < kControlCount; ++i)
        add_line(out, prefix + "pad_" + control_names[i], button_name(b.pad[i]));
    for (int i = 0; i < kControlCount; ++i) {
        if (b.key2[i] != kNoKey)
            add_line(out, prefix + "key2_" + control_names[i], key_name(b.key2[i]));
    }
    for (int i = 0; i < kControlCount; ++i) {
        if (b.pad2[i] != kNoButton)
            add_line(out, prefix + "pad2_" + control_names[i], button_name(b.pad2[i]));
    }
}

std::string key_name(std::int32_t scancode)
{
    if (scancode == 0)
        return "none";
    const char* name = nullptr;
    // SDL gives an empty string for a code without a name, and a code out of range leaves name
    // null; both end up in the "#" form below.
    if (scancode > 0 && scancode < SDL_NUM_SCANCODES)
        name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    // A few codes share a name with another ("Return"): those are written by
    // number so they come back as themselves.
    if (!name || !*name || key_from_name(name) != scancode)
        return "#" + std::to_string(scancode);
    return name;
}

std::int32_t key_from_name(const std::string& name)
{
    // SDL treats an empty name as an invalid argument and sets its error text; returning early
    // avoids that. A name SDL doesn't know also comes back as 0.
    if (name.empty())
        return 0;
    return SDL_GetScancodeFromName(name.c_str());
}

std::string button_name(std::int32_t button)
{
    if (button == kLeftTrigger)
        return "lefttrigger";
    if (button == kRightTrigger)
        return "righttrigger";
    // Numbers outside the table are saved as "none", which read() accepts as a deliberate choice
    // and turns into kNoButton.
    if (button < 0 || button >= kButtonNames)
        return "none";
    return button_names[button];
}

// The position found is the button number itself, so reordering button_names would change what
// saved names mean.
std::int32_t button_from_name(const std::string& name)
{
    // Button names are matched without regard to case, as the gamepad API does.
    for (int i = 0; i < kButtonNames; ++i) {
        if (strcasecmp(name.c_str(), button_names[i]) == 0)
            return i;
    }
    return kNoButton;
}

// Turns a comma-separated list into a bit mask: "U,P" gives kUp | kPunch. Names must match
// exactly, without spaces, so "U, P" gives only kUp; unknown and empty entries add nothing.
ArcadeInput control_bits(const std::string& list)
{
    static const std::unordered_map<std::string, ArcadeInput> names = {
        {"U", arcade_input::kUp}, {"D", arcade_input::kDown}, {"L", arcade_input::kLeft},
        {"R", arcade_input::kRight}, {"P", arcade_input::kPunch}, {"K", arcade_input::kKick},
        {"G", arcade_input::kGuard}, {"START", arcade_input::kStart}, {"COIN", arcade_input::kCoin},
        {"TEST", arcade_input::kTest}, {"SERVICE", arcade_input::kService}};
    ArcadeInput bits = 0;
    size_t start = 0;
    while (true) {
        size_t comma = list.find(',', start);
        auto it = names.find(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (it != names.end())
            bits |= it->second;
        if (comma == std::string::npos)
            return bits;
        // After a trailing comma start equals the list's length, which substr still allows; the
        // empty last entry matches no name and the loop returns.
        start = comma + 1;
    }
}
