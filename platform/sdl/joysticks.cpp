// Joysticks and gamepads by instance id, as SDL3 names them; SDL2 lists
// them by device index, which changes as devices come and go.
#include "platform/sdl/sdl3.h"

namespace sdl3 {

namespace {

// Lets callers hold on to instance ids while SDL2 is asked by device index. The per-id queries and
// opens first scan the current device list for the index and use it at once, since a kept index
// could name another device after a plug or unplug. An id that is no longer listed gives -1 here,
// which each caller turns into its own failure value.
int index_of(SDL_JoystickID id)
{
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id)
            return i;
    return -1;
}

} // namespace

std::vector<SDL_JoystickID> get_joysticks()
{
    std::vector<SDL_JoystickID> ids;
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        ids.push_back(SDL_JoystickGetDeviceInstanceID(i));
    return ids;
}

std::vector<SDL_JoystickID> get_gamepads()
{
    std::vector<SDL_JoystickID> ids;
    int n = SDL_NumJoysticks();
    // The index `i` runs over all joysticks; those for which SDL has no controller mapping are
    // skipped.
    for (int i = 0; i < n; ++i)
        if (SDL_IsGameController(i))
            ids.push_back(SDL_JoystickGetDeviceInstanceID(i));
    return ids;
}

bool is_gamepad(SDL_JoystickID id)
{
    int i = index_of(id);
    return i >= 0 && SDL_IsGameController(i);
}

SDL_GameController* open_gamepad(SDL_JoystickID id)
{
    int i = index_of(id);
    if (i < 0) {
        SDL_SetError("no joystick %d", static_cast<int>(id));
        return nullptr;
    }
    return SDL_GameControllerOpen(i);
}

SDL_Joystick* open_joystick(SDL_JoystickID id)
{
    int i = index_of(id);
    if (i < 0) {
        SDL_SetError("no joystick %d", static_cast<int>(id));
        return nullptr;
    }
    return SDL_JoystickOpen(i);
}

SDL_JoystickGUID get_joystick_guid_for_id(SDL_JoystickID id)
{
    int i = index_of(id);
    // An unknown id gives an all-zero GUID and leaves SDL's error untouched, unlike the open
    // calls.
    if (i < 0)
        return SDL_JoystickGUID{};
    return SDL_JoystickGetDeviceGUID(i);
}

SDL_JoystickType get_joystick_type_for_id(SDL_JoystickID id)
{
    int i = index_of(id);
    return i < 0 ? SDL_JOYSTICK_TYPE_UNKNOWN : SDL_JoystickGetDeviceType(i);
}

SDL_JoystickID get_gamepad_id(SDL_GameController* pad)
{
    // -1 is also what SDL2 itself returns for an invalid instance id.
    return pad ? SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) : -1;
}

std::string guid_to_string(SDL_JoystickGUID guid)
{
    // The text needs 33 bytes: two digits for each of the GUID's 16 bytes and the terminator.
    char text[64];
    SDL_JoystickGetGUIDString(guid, text, sizeof text);
    return text;
}

bool get_joystick_axis_initial_state(SDL_Joystick* joystick, int axis, Sint16* state)
{
    return SDL_JoystickGetAxisInitialState(joystick, axis, state) == SDL_TRUE;
}

} // namespace sdl3
