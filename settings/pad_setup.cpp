// Button set-up for pads and sticks.
#include "settings/pad_setup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pads {

// Asks for nine presses on a joystick and turns them into an SDL gamepad mapping. start_setup
// opens the joystick and notes its resting axes; setup_poll then reads the device each turn and
// lets setup_step judge it, gathering answers in the shared Setup. finish_setup builds the
// mapping, offers it to SDL and saves it only when SDL really uses it. A player of -1 means that
// nothing runs, and each way out closes the joystick. The rows' order is the order of the
// questions and of the answers.
const std::array<SetupElement, kSetupSteps> setup_elements = {{
    {"Up", "dpup", -1, -1},
    {"Down", "dpdown", -1, -1},
    {"Left", "dpleft", -1, -1},
    {"Right", "dpright", -1, -1},
    {"Guard", "x", 4, 2},
    {"Punch", "a", 5, 0},
    {"Kick", "b", 6, 1},
    {"Start", "start", 11, 6},
    {"Menu (View or Select; Start again if it has none)", "back", -1, -1},
}};

const std::array<const char*, 10> spare_elements = {"leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
                                                    "y", "misc1", "paddle1", "paddle2", "paddle3", "paddle4"};

namespace {

// A press further than this from rest answers; one further than the held
// limit still counts as held, so a stick let go halfway isn't a new press.
constexpr int kPressDistance = 16000;
constexpr int kHeldDistance = 8000;
// This and the next are row numbers in setup_elements, so they must change when its rows move.
constexpr int kMenuStep = 8;
constexpr int kStartStep = 7;

std::string joystick_guid(SDL_Joystick* joystick)
{
    char text[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), text, sizeof text);
    return text;
}

std::string pad_guid(SDL_GameController* pad)
{
    return pad ? joystick_guid(SDL_GameControllerGetJoystick(pad)) : "";
}

std::string joystick_name(SDL_Joystick* joystick)
{
    const char* raw = SDL_JoystickName(joystick);
    std::string name = raw && *raw ? raw : "Joystick";
    // Commas separate a mapping's fields, so one inside the name would be read as the start of the
    // next field.
    std::replace(name.begin(), name.end(), ',', ' ');
    return name;
}

// The set-up's own reference to the pad's joystick, by instance id.
SDL_Joystick* open_joystick(SDL_JoystickID id)
{
    // Device indexes shift as pads come and go, while the instance id stays with one connection,
    // so the index is looked up afresh.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id)
            return SDL_JoystickOpen(i);
    return nullptr;
}

std::string guid_field(const std::string& m) { return m.substr(0, m.find(',')); }

// A skipped element is stored as an empty answer, which keeps each answer at the index of its
// step. Waiting for release stops one long press from answering the next question too.
void record(Setup& setup, const std::string& press, std::uint64_t now)
{
    const SetupElement& e = setup_elements[static_cast<size_t>(setup.step)];
    std::fprintf(stderr, "set up buttons: %s is %s\n", e.label, press.empty() ? "skipped" : press.c_str());
    setup.answers.push_back(press);
    setup.skip = false;
    setup.wait_release = true;
    setup.since = now;
    ++setup.step;
}

// Skipped steps leave empty answers that an empty press would match, so callers test for an empty
// press first.
bool answered_before(const Setup& setup, const std::string& press)
{
    return std::find(setup.answers.begin(), setup.answers.end(), press) != setup.answers.end();
}

void close_joystick(Setup& setup)
{
    if (setup.joystick)
        SDL_JoystickClose(setup.joystick);
    setup.joystick = nullptr;
    setup.player = -1;
}

void stop_with(Setup& setup, const SetupHost& host, SetupMessage message, const char* line)
{
    // Read before closing, which sets the player back to -1.
    const int player = setup.player + 1;
    close_joystick(setup);
    host.end_capture();
    host.show(message, player, 0);
    std::fprintf(stderr, "set up buttons: %s\n", line);
}

} // namespace

void DeviceState::apply(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (event.jbutton.button < buttons.size())
            buttons[event.jbutton.button] = event.jbutton.state == SDL_PRESSED;
        break;
    case SDL_JOYHATMOTION:
        if (event.jhat.hat < hats.size())
            hats[event.jhat.hat] = event.jhat.value;
        break;
    case SDL_JOYAXISMOTION:
        if (event.jaxis.axis < axes.size())
            axes[event.jaxis.axis] = event.jaxis.value;
        break;
    default:
        break;
    }
}

DeviceState read_device(SDL_Joystick* joystick)
{
    DeviceState d;
    // SDL reports a failed count as a negative number, which would turn into a huge size without
    // the clamp.
    d.buttons.resize(static_cast<size_t>(std::max(0, SDL_JoystickNumButtons(joystick))));
    d.hats.resize(static_cast<size_t>(std::max(0, SDL_JoystickNumHats(joystick))));
    d.axes.resize(static_cast<size_t>(std::max(0, SDL_JoystickNumAxes(joystick))));
    for (size_t i = 0; i < d.buttons.size(); ++i)
        d.buttons[i] = SDL_JoystickGetButton(joystick, static_cast<int>(i));
    for (size_t i = 0; i < d.hats.size(); ++i)
        d.hats[i] = SDL_JoystickGetHat(joystick, static_cast<int>(i));
    for (size_t i = 0; i < d.axes.size(); ++i)
        d.axes[i] = SDL_JoystickGetAxis(joystick, static_cast<int>(i));
    return d;
}

// The first source found is the answer: buttons before hats, hats before axes, lowest number
// first. The scan still goes on through the rest, because anything off its rest counts as held.
Press read_press(const DeviceState& device, const std::vector<Sint16>& rest)
{
    Press p;
    for (size_t i = 0; i < device.buttons.size(); ++i) {
        if (!device.buttons[i])
            continue;
        p.held = true;
        if (p.source.empty())
            p.source = "b" + std::to_string(i);
    }
    for (size_t i = 0; i < device.hats.size(); ++i) {
        const int v = device.hats[i];
        if (v == SDL_HAT_CENTERED)
            continue;
        p.held = true;
        // A diagonal is held but answers nothing.
        if (p.source.empty() && (v == SDL_HAT_UP || v == SDL_HAT_RIGHT || v == SDL_HAT_DOWN || v == SDL_HAT_LEFT))
            p.source = "h" + std::to_string(i) + "." + std::to_string(v);
    }
    // An axis with no recorded rest position can't be judged and is left out.
    const size_t axes = std::min(device.axes.size(), rest.size());
    for (size_t i = 0; i < axes; ++i) {
        // Measured from rest and not from zero, in int because the distance can reach 65535. A
        // trigger resting at -32768 and now at 0 is 32768 away and answers "+a" with its number; a
        // stick 12000 from rest is held but answers nothing.
        const int away = int(device.axes[i]) - int(rest[i]);
        if (std::abs(away) > kHeldDistance)
            p.held = true;
        if (p.source.empty() && std::abs(away) > kPressDistance)
            p.source = (away > 0 ? "+a" : "-a") + std::to_string(i);
    }
    return p;
}

StepOutcome setup_step(Setup& setup, const DeviceState& device, std::uint64_t now)
{
    const Press p = read_press(device, setup.rest);
    // The first test keeps the unsigned subtraction from wrapping when the clock reads earlier
    // than the start. A wait of exactly 10000 ms still goes on; 10001 ends it.
    const bool timed_out = now > setup.since && now - setup.since > kSetupWaitMs;
    if (setup.wait_release) {
        if (p.held)
            return timed_out ? StepOutcome::held_too_long : StepOutcome::waiting;
        setup.wait_release = false;
        // The time restarts at release, so the next press gets the full ten seconds however long
        // the last one was held.
        setup.since = now;
        return StepOutcome::waiting;
    }
    std::string press = p.source;
    if (setup.step == kMenuStep) {
        // A pad without a menu button answers Start again.
        const std::string start = setup.answers.size() > kStartStep ? setup.answers[kStartStep] : "";
        // If Start was skipped, its answer is empty; without the test for an empty press, an idle
        // pad would equal it and skip Menu at once.
        if (setup.skip || (!press.empty() && press == start)) {
            press.clear();
        } else if (press.empty() || answered_before(setup, press)) {
            // Menu is the one step whose timeout finishes the set-up, so the eight answers already
            // given aren't lost.
            if (!timed_out)
                return StepOutcome::waiting;
            std::fprintf(stderr, "set up buttons: Menu not pressed for 10 s: kept as it was\n");
            setup.answers.push_back("");
            return StepOutcome::finish;
        }
    } else if (setup.skip) {
        press.clear();
    } else if (press.empty() || answered_before(setup, press)) {
        return timed_out ? StepOutcome::nothing_pressed : StepOutcome::waiting;
    }
    record(setup, press, now);
    return setup.step >= kSetupSteps ? StepOutcome::finish : StepOutcome::next;
}

// Both halves of an axis, and its inverted form, share one core: "+a1", "-a1" and "a1~" all give
// "a1". So once Up is answered with "-a1", an old "lefty:a1" is recognised as using the same axis.
std::string MappingBuilder::core(const std::string& source)
{
    std::string c = source;
    if (c.size() >= 2 && (c[0] == '+' || c[0] == '-'))
        c.erase(0, 1);
    if (!c.empty() && c.back() == '~')
        c.pop_back();
    return c;
}

void MappingBuilder::put_element(const std::string& name, const std::string& source)
{
    text += name + ":" + source + ",";
    names.insert(name);
    sources.insert(core(source));
}

std::string build_mapping(const std::string& guid, const std::string& name, const std::vector<std::string>& answers,
                          const std::string& old_mapping, const std::vector<Sint16>& rest, int buttons)
{
    MappingBuilder b;
    b.text = guid + "," + name + ",";
    for (size_t i = 0; i < answers.size() && i < setup_elements.size(); ++i)
        if (!answers[i].empty())
            b.put_element(setup_elements[i].element, answers[i]);

    // What the old mapping said about elements and sources nobody answered.
    size_t first = old_mapping.find(',');
    size_t second = first == std::string::npos ? first : old_mapping.find(',', first + 1);
    if (second != std::string::npos) {
        size_t at = second + 1;
        while (at <= old_mapping.size()) {
            size_t end = old_mapping.find(',', at);
            if (end == std::string::npos)
                end = old_mapping.size();
            const std::string field = old_mapping.substr(at, end - at);
            at = end + 1;
            const size_t colon = field.find(':');
            if (colon == std::string::npos)
                continue;
            const std::string element = field.substr(0, colon), source = field.substr(colon + 1);
            // These two tell where a mapping applies and aren't controls.
            if (element == "platform" || element == "crc")
                continue;
            // Answers win by element and by source. With Punch answered as "b3", an old "a:b0"
            // goes because its element is taken and an old "y:b3" because its source is, while
            // "back:b6" can stay.
            if (!b.names.count(element) && !b.sources.count(MappingBuilder::core(source)))
                b.put_element(element, source);
        }
    }

    // Axes 0 and 1 become the left stick only when neither is in use and both rest near the
    // middle; an axis resting at -32768 behaves like a trigger and would push the stick over for
    // good.
    if (!b.names.count("leftx") && !b.sources.count("a0") && !b.sources.count("a1") && rest.size() >= 2 &&
        std::abs(int(rest[0])) <= 7999 && std::abs(int(rest[1])) <= 7999) {
        b.put_element("leftx", "a0");
        b.put_element("lefty", "a1");
    }

    size_t spare = 0;
    // Buttons still unused take the free spare elements in order: if b0 is used and leftshoulder
    // is already named, b1 becomes rightshoulder. Once the spare names run out, the remaining
    // buttons stay unmapped.
    for (int n = 0; n < buttons; ++n) {
        const std::string source = "b" + std::to_string(n);
        if (b.sources.count(source))
            continue;
        while (spare < spare_elements.size() && b.names.count(spare_elements[spare]))
            ++spare;
        if (spare == spare_elements.size())
            break;
        b.put_element(spare_elements[spare++], source);
    }
    return b.text;
}

void keep_mapping(Settings& settings, const std::string& guid, const std::string& mapping,
                  const std::vector<std::string>& answers, int player, bool both)
{
    auto& maps = settings.pad_mappings;
    // Leaves one mapping for each GUID, compared by the text before the first comma.
    maps.erase(std::remove_if(maps.begin(), maps.end(), [&](const std::string& m) { return guid_field(m) == guid; }),
               maps.end());
    maps.push_back(mapping);
    for (int p = 0; p < 2; ++p) {
        if (p != player && !both)
            continue;
        Bindings& b = settings.bindings[static_cast<size_t>(p)];
        // Steps 4 to 7 are the rows with a control; the others hold -1, which can't be used as an
        // index. Skipped ones keep their binding.
        for (int step = 4; step <= kStartStep; ++step) {
            if (static_cast<size_t>(step) >= answers.size() || answers[static_cast<size_t>(step)].empty())
                continue;
            const SetupElement& e = setup_elements[static_cast<size_t>(step)];
            // The button leaves any other control of guard to menu first.
            for (size_t c = 4; c < kControlCount; ++c) {
                // Punch gives button 0 to control 5, so a control 6 that had button 0 loses it
                // here, then gets button 1 when Kick's turn comes. If Kick was skipped, that place
                // stays empty.
                if (b.pad[c] == e.button)
                    b.pad[c] = kNoButton;
                if (b.pad2[c] == e.button)
                    b.pad2[c] = kNoButton;
            }
            // The binding holds SDL's gamepad button, not the raw one: the mapping makes the
            // pressed input arrive under this number. The element and button in a row of
            // setup_elements must therefore agree.
            b.pad[static_cast<size_t>(e.control)] = e.button;
        }
    }
}

StartResult start_setup(Setup& setup, SDL_GameController* pad, int player, std::uint64_t now)
{
    if (!pad)
        return StartResult::no_pad;
    // A set-up still running is dropped first, so a start that fails below leaves none running.
    if (setup.joystick)
        SDL_JoystickClose(setup.joystick);
    setup.joystick = nullptr;
    setup.player = -1;
    SDL_Joystick* under = SDL_GameControllerGetJoystick(pad);
    // SDL counts openings of a joystick, so closing this one at the end leaves the game
    // controller's own open.
    SDL_Joystick* joystick = under ? open_joystick(SDL_JoystickInstanceID(under)) : nullptr;
    if (!joystick)
        return StartResult::unreadable;
    setup.joystick = joystick;
    setup.player = player;
    setup.step = 0;
    // Whatever was pressed to start the set-up must be let go first, or it would answer Up.
    setup.wait_release = true;
    setup.skip = false;
    setup.since = now;
    setup.answers.clear();
    // SDL allocates this text and the caller frees it. The copy is kept so that build_mapping can
    // carry over what the player skips.
    char* old = SDL_GameControllerMapping(pad);
    setup.old_mapping = old ? old : "";
    SDL_free(old);
    // Refreshes SDL's readings, so the rest positions below are current.
    SDL_JoystickUpdate();
    const int buttons = SDL_JoystickNumButtons(joystick), hats = SDL_JoystickNumHats(joystick),
              axes = SDL_JoystickNumAxes(joystick);
    setup.rest.assign(static_cast<size_t>(std::max(0, axes)), 0);
    for (int a = 0; a < axes; ++a)
        setup.rest[static_cast<size_t>(a)] = SDL_JoystickGetAxis(joystick, a);
    std::fprintf(stderr, "set up buttons: player %d, %s (%s): %d buttons, %d hats, %d axes\n", player + 1,
                 joystick_name(joystick).c_str(), joystick_guid(joystick).c_str(), buttons, hats, axes);
    return StartResult::started;
}

// Only closes the joystick and logs; unlike stop_with, it neither ends the capture nor shows a
// message.
void stop_setup(Setup& setup)
{
    close_joystick(setup);
    std::fprintf(stderr, "set up buttons: stopped\n");
}

void setup_poll(Setup& setup, Settings& settings, const std::array<SDL_GameController*, 2>& pads,
                bool& settings_changed, const SetupHost& host)
{
    if (setup.player < 0)
        return;
    // The menu has already let go of the input, so the set-up ends quietly, without end_capture or
    // a message.
    if (!host.captures()) {
        close_joystick(setup);
        return;
    }
    if (!SDL_JoystickGetAttached(setup.joystick)) {
        stop_with(setup, host, SetupMessage::disconnected, "the pad was disconnected");
        return;
    }
    // host.ticks() must run on the same clock as the time given to start_setup, since both are
    // compared through setup.since.
    switch (setup_step(setup, read_device(setup.joystick), host.ticks())) {
    case StepOutcome::waiting:
        break;
    case StepOutcome::next:
        host.redraw();
        break;
    case StepOutcome::finish:
        finish_setup(setup, settings, pads, settings_changed, host);
        break;
    case StepOutcome::held_too_long:
        stop_with(setup, host, SetupMessage::held, "something held for 10 s");
        break;
    case StepOutcome::nothing_pressed:
        stop_with(setup, host, SetupMessage::timeout, "nothing pressed for 10 s");
        break;
    }
}

void finish_setup(Setup& setup, Settings& settings, const std::array<SDL_GameController*, 2>& pads,
                  bool& settings_changed, const SetupHost& host)
{
    // The player, the GUID and the button count are needed from here on or for the mapping, so
    // they are read before close_joystick clears the player and the joystick.
    const int player = setup.player;
    const std::string guid = joystick_guid(setup.joystick);
    const std::string mapping = build_mapping(guid, joystick_name(setup.joystick), setup.answers, setup.old_mapping,
                                              setup.rest, SDL_JoystickNumButtons(setup.joystick));
    const std::vector<std::string> answers = setup.answers;
    close_joystick(setup);
    host.end_capture();

    // SDL returns 1 for a new mapping and 0 for an updated one; only -1 is a refusal.
    const bool accepted = SDL_GameControllerAddMapping(mapping.c_str()) >= 0;
    // Copied at once, because later SDL calls may replace the error text.
    const std::string refusal = accepted ? "" : SDL_GetError();
    bool took = false;
    if (accepted) {
        // Steam or SDL_GAMECONTROLLERCONFIG may hold a mapping that wins over ours.
        char* now_used = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(guid.c_str()));
        // Cuts off the GUID with its comma and the final comma. With a GUID of 32 characters and a
        // mapping of 100, that is 66 characters from index 33, ending just before the last comma.
        const std::string body = mapping.substr(guid.size() + 1, mapping.size() - guid.size() - 2);
        took = now_used && std::string(now_used).find(body) != std::string::npos;
        SDL_free(now_used);
    }
    // Settings stay untouched here, so a mapping that has no effect is never saved.
    if (!took) {
        std::fprintf(stderr, "set up buttons: the mapping wasn't taken (%s): %s\n",
                     accepted ? "another, from Steam or SDL_GAMECONTROLLERCONFIG, decides" : refusal.c_str(),
                     mapping.c_str());
        host.show(accepted ? SetupMessage::steam : SetupMessage::failed, player + 1, 0);
        return;
    }
    std::fprintf(stderr, "set up buttons: %s\n", mapping.c_str());
    const size_t other = player == 0 ? 1 : 0;
    // SDL picks a mapping by GUID, so a second pad with the same GUID is changed as well and its
    // player's buttons have to follow.
    const bool both = pads[other] && pad_guid(pads[other]) == guid;
    keep_mapping(settings, guid, mapping, answers, player, both);
    settings_changed = true;
    host.refresh_if_open();
    if (both)
        host.show(SetupMessage::done_both, player + 1, static_cast<int>(other) + 1);
    else
        host.show(SetupMessage::done, player + 1, 0);
}

} // namespace pads
