// Gamepad mappings and player assignment.
#include "app/pads.h"

#include "platform/sdl/sdl3.h"
#include "ui/tr.h"

#include <algorithm>
#include <cstdio>

namespace pads {

namespace {

// The mapping's name (between the first and second comma) and GUID (before the first).
void mapping_fields(const std::string& m, std::string& guid, std::string& name)
{
    // A string without a comma has no fields to split, so the whole of it stands for both.
    // Otherwise "g,Pad,a:b0," gives "g" as the GUID and "Pad" as the name; without a second comma
    // the name runs to the end.
    size_t first = m.find(',');
    if (first == std::string::npos) {
        guid = name = m;
        return;
    }
    guid = m.substr(0, first);
    size_t second = m.find(',', first + 1);
    name = m.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

std::string guid_field(const std::string& m) { return m.substr(0, m.find(',')); }

std::string pad_guid(SDL_GameController* pad)
{
    return pad ? sdl3::guid_to_string(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(pad))) : "";
}

} // namespace

// The settings' own mappings go to SDL after both files, because a later mapping for the same GUID
// replaces the earlier one. A file or mapping that fails is logged and passed over.
void load_mappings(const std::string& data_folder, const std::vector<std::string>& pad_mappings,
                   const std::string& program_folder)
{
    std::vector<std::string> tried;
    for (std::string folder : {data_folder, program_folder}) {
        // Trailing slashes go first, so that "/x/" and "/x" build the same path and the search in
        // tried finds the repeat when both folders are one. A bare "/" ends up empty and is
        // skipped.
        while (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        if (folder.empty())
            continue;
        std::string path = folder + "/gamecontrollerdb.txt";
        if (std::find(tried.begin(), tried.end(), path) != tried.end())
            continue;
        tried.push_back(path);
        sdl3::PathInfo info;
        if (!sdl3::get_path_info(path.c_str(), &info) || info.type != sdl3::PathType::file)
            continue;
        int n = SDL_GameControllerAddMappingsFromFile(path.c_str());
        if (n < 0)
            std::fprintf(stderr, "pads: couldn't read %s: %s\n", path.c_str(), SDL_GetError());
        else
            std::fprintf(stderr, "pads: %d mappings from %s\n", n, path.c_str());
    }
    for (const std::string& m : pad_mappings) {
        // SDL returns 1 for a new mapping and 0 for one that replaced another, so only a negative
        // result is a failure.
        if (SDL_GameControllerAddMapping(m.c_str()) < 0) {
            std::fprintf(stderr, "pads: a pad_mapping in settings.ini wasn't taken (%s): %s\n", SDL_GetError(),
                         m.c_str());
            continue;
        }
        std::string guid, name;
        mapping_fields(m, guid, name);
        std::fprintf(stderr, "pads: the buttons set up in Controls for %s (%s)\n", name.c_str(), guid.c_str());
    }
}

// At least one button is needed, then a hat, or six buttons, or four with a centred stick. So 4
// buttons and no hat pass only when centred, 6 pass either way, and a hat with no button fails.
bool counts_as_stick(int buttons, int hats, bool centred)
{
    return buttons > 0 && (hats > 0 || buttons > 5 || (buttons > 3 && centred));
}

// Builds one line in SDL's mapping format, where commas part the fields, so the name must hold
// none. Ten or more buttons give b8 to back and b9 to start; with exactly nine, b8 becomes start
// and there is no back.
std::string stick_mapping(const std::string& guid, const std::string& name, int buttons, int hats, bool centred)
{
    static const char* const elements[8] = {"a", "b", "x", "y", "leftshoulder", "rightshoulder", "lefttrigger",
                                            "righttrigger"};
    std::string m = guid + "," + name + ",";
    for (int n = 0; n < std::min(buttons, 8); ++n)
        m += std::string(elements[n]) + ":b" + std::to_string(n) + ",";
    if (buttons >= 10)
        m += "back:b8,start:b9,";
    else if (buttons == 9)
        m += "start:b8,";
    // The number after "h0." is SDL's hat bit: 1 up, 2 right, 4 down, 8 left.
    if (hats > 0)
        m += "dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,";
    if (centred)
        m += "leftx:a0,lefty:a1,";
    return m;
}

std::string guid_text(SDL_JoystickID id) { return sdl3::guid_to_string(sdl3::get_joystick_guid_for_id(id)); }

void give_stick_layout(Players& players, SDL_JoystickID id)
{
    // A joystick SDL can already map is left as it is and not recorded. The insert both tests and
    // marks the id, so another is examined, and logged, once per id however often the list is
    // walked.
    if (sdl3::is_gamepad(id) || !players.examined.insert(id).second)
        return;
    switch (sdl3::get_joystick_type_for_id(id)) {
    case SDL_JOYSTICK_TYPE_WHEEL:
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
    case SDL_JOYSTICK_TYPE_GUITAR:
    case SDL_JOYSTICK_TYPE_DRUM_KIT:
    case SDL_JOYSTICK_TYPE_THROTTLE:
        return;
    default:
        break;
    }
    SDL_Joystick* j = sdl3::open_joystick(id);
    if (!j)
        return;
    const int buttons = SDL_JoystickNumButtons(j), hats = SDL_JoystickNumHats(j), axes = SDL_JoystickNumAxes(j);
    const char* raw = SDL_JoystickName(j);
    std::string name = raw && *raw ? raw : "Joystick";
    // A comma in the name would end the name field early and shift the rest of the mapping.
    std::replace(name.begin(), name.end(), ',', ' ');
    const std::string guid = guid_text(id);
    // Fetches the current state, since the axes are read straight after opening.
    SDL_JoystickUpdate();
    // Both of the first two axes must rest within 8000 of the middle, about a quarter of the way
    // out, now and in their initial state if SDL has one. An axis resting at an end, at -32768
    // say, isn't a stick's.
    bool centred = axes >= 2;
    for (int a = 0; a < 2 && centred; ++a) {
        Sint16 now = SDL_JoystickGetAxis(j, a), initial = 0;
        if (now < -8000 || now > 8000)
            centred = false;
        if (sdl3::get_joystick_axis_initial_state(j, a, &initial) && (initial < -8000 || initial > 8000))
            centred = false;
    }
    SDL_JoystickClose(j);
    if (buttons == 0 && hats == 0)
        return;
    if (!counts_as_stick(buttons, hats, centred)) {
        std::fprintf(stderr,
                     "a joystick SDL doesn't know: %s (%s): %d buttons, %d hats, %d axes: not a stick, left alone\n",
                     name.c_str(), guid.c_str(), buttons, hats, axes);
        return;
    }
    std::string mapping = stick_mapping(guid, name, buttons, hats, centred);
    if (SDL_GameControllerAddMapping(mapping.c_str()) < 0)
        std::fprintf(stderr, "a joystick SDL doesn't know: %s (%s): couldn't give it a stick's layout: %s\n",
                     name.c_str(), guid.c_str(), SDL_GetError());
    else
        std::fprintf(stderr, "a joystick SDL doesn't know: %s (%s): given a stick's layout; set its buttons in Controls\n",
                     name.c_str(), guid.c_str());
}

// Runs after load_mappings, or a joystick described there would get the generic layout, and before
// assign_players, which sees only what SDL lists as gamepads.
void map_unknown_joysticks(Players& players)
{
    for (SDL_JoystickID id : sdl3::get_joysticks())
        give_stick_layout(players, id);
}

// Works on ids and GUIDs alone and opens nothing. Pads kept from before come first, then pads
// chosen by GUID, then whatever is free; taken marks each entry handed out so that two players
// can't get the same one.
std::array<Slot, 2> assignment(const std::vector<Slot>& connected, std::array<Slot, 2> current,
                               const std::array<std::string, 2>& choices, bool recheck, bool swap)
{
    std::vector<bool> taken(connected.size(), false);
    auto find_id = [&](SDL_JoystickID id) -> int {
        for (size_t i = 0; i < connected.size(); ++i)
            if (connected[i].id == id)
                return static_cast<int>(i);
        return -1;
    };
    for (Slot& s : current) {
        if (s.id < 0)
            continue;
        int at = find_id(s.id);
        // Only a recheck keeps a pad, and only while it is still connected; otherwise both slots
        // are emptied and dealt afresh.
        if (!recheck || connected.empty() || at < 0)
            s = Slot{};
        else
            taken[static_cast<size_t>(at)] = true;
    }
    for (size_t p = 0; p < 2; ++p) {
        const std::string& choice = choices[p];
        if (choice == "auto" || choice == "none")
            continue;
        if (current[p].id >= 0 && current[p].guid == choice)
            continue;
        // Pads of one kind can share a GUID. If both players chose G and ids 5 and 7 both have it,
        // player 0 gets 5 and player 1 gets 7.
        for (size_t i = 0; i < connected.size(); ++i) {
            if (taken[i] || connected[i].guid != choice)
                continue;
            current[p] = connected[i];
            taken[i] = true;
            break;
        }
    }
    // The first pass serves players on "auto", the second also those whose chosen pad wasn't
    // found. With one free pad, player 0 wanting an absent GUID and player 1 on "auto", player 1
    // gets it.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t p = 0; p < 2; ++p) {
            if (current[p].id >= 0)
                continue;
            if (pass == 0 ? choices[p] != "auto" : choices[p] == "none")
                continue;
            for (size_t i = 0; i < connected.size(); ++i) {
                if (taken[i])
                    continue;
                current[p] = connected[i];
                taken[i] = true;
                break;
            }
        }
    }
    // A recheck keeps pads that were already swapped, so swapping again would flip the players
    // each time.
    if (!recheck && swap && current[0].id >= 0 && current[1].id >= 0)
        std::swap(current[0], current[1]);
    return current;
}

// Turns the open handles into slots, lets assignment decide, then brings the handles into line.
// With recheck a pad that stays connected keeps its handle; without it every pad is closed and
// opened again.
void assign_players(Players& players, const Settings& settings, bool recheck)
{
    std::vector<Slot> connected;
    for (SDL_JoystickID id : sdl3::get_gamepads())
        connected.push_back({id, guid_text(id)});
    std::array<Slot, 2> before;
    for (size_t p = 0; p < 2; ++p)
        if (players.pad[p])
            before[p] = {sdl3::get_gamepad_id(players.pad[p]), pad_guid(players.pad[p])};
    const std::array<std::string, 2> choices = {settings.bindings[0].pad_choice, settings.bindings[1].pad_choice};
    const std::array<Slot, 2> after = assignment(connected, before, choices, recheck, players.swap);

    // Close what no player keeps, then open what a player newly gets.
    std::array<SDL_GameController*, 2> old = players.pad;
    std::array<SDL_GameController*, 2> now{};
    for (size_t p = 0; p < 2; ++p) {
        if (after[p].id < 0)
            continue;
        for (size_t q = 0; q < 2; ++q)
            if (old[q] && before[q].id == after[p].id && recheck) {
                // The handle moves to its new holder, and clearing the old entry keeps the loop
                // below from closing it.
                now[p] = old[q];
                old[q] = nullptr;
            }
    }
    for (SDL_GameController* g : old)
        if (g)
            SDL_GameControllerClose(g);
    // A pad that can't be opened leaves a null here, which counts as no pad at the next call.
    for (size_t p = 0; p < 2; ++p)
        if (after[p].id >= 0 && !now[p])
            now[p] = sdl3::open_gamepad(after[p].id);
    players.pad = now;
    for (size_t p = 0; p < 2; ++p) {
        if (!players.pad[p])
            continue;
        if (!recheck || before[p].id != after[p].id) {
            const char* name = SDL_GameControllerName(players.pad[p]);
            std::fprintf(stderr, "player %d: %s\n", static_cast<int>(p) + 1, name ? name : "");
        }
    }
}

// The player must be 0 or 1, as the other one is found as 1 - me.
void reset_player(Players& players, Settings& settings, bool& settings_changed, int player,
                  const std::function<void(const std::string&, double)>& toast)
{
    const size_t me = static_cast<size_t>(player), other = 1 - me;
    if (players.pad[me]) {
        const std::string guid = pad_guid(players.pad[me]);
        // Button mappings belong to a GUID, not to a player, so forgetting this one would also
        // take the other player's buttons away. Only the message is shown then; the bindings below
        // are still reset.
        if (players.pad[other] && pad_guid(players.pad[other]) == guid) {
            if (toast)
                toast(tr::str(tr::CTL_RESET_SAME_KIND), 4);
        } else {
            auto& maps = settings.pad_mappings;
            size_t before = maps.size();
            maps.erase(std::remove_if(maps.begin(), maps.end(),
                                      [&](const std::string& m) { return guid_field(m) == guid; }),
                       maps.end());
            if (maps.size() != before && toast)
                toast(tr::str(tr::CTL_RESET_FORGOTTEN), 4);
        }
    }
    settings.bindings[me] = Bindings::defaults(player);
    settings.bindings[me].pad_choice = "auto";
    // A default key that the other player had taken is cleared from both of that player's lists,
    // so that one press doesn't act for both. Zero means no key and is skipped, or it would match
    // every empty entry.
    for (std::int32_t key : settings.bindings[me].key) {
        if (key == 0)
            continue;
        for (auto* list : {&settings.bindings[other].key, &settings.bindings[other].key2})
            for (std::int32_t& k : *list)
                if (k == key)
                    k = 0;
    }
    settings_changed = true;
    // Comes after the bindings are reset, because the pad choices are read from them. Without
    // recheck both players' pads are dealt anew.
    assign_players(players, settings, false);
}

void close_all(Players& players)
{
    // The loop goes by reference so that the nulls land in players.pad; a second call then finds
    // nothing to close.
    for (SDL_GameController*& g : players.pad) {
        if (g)
            SDL_GameControllerClose(g);
        g = nullptr;
    }
}

} // namespace pads
