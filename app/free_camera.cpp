/*
 * Turns keys, mouse and pads into the position and angles of a flying camera, and those into a
 * view matrix. Switching the camera on or off puts it back at the origin and drops any mouse
 * movement and speed steps gathered before. Each update then sums all the devices into three
 * movement axes and two turns, applies the speed steps, turns the camera and moves it along its
 * new directions. The mouse and speed fields of FreeCamera are collected between updates and used
 * up by the next one, while view_changed is raised here and left for the caller to clear.
 */
#include "app/free_camera.h"

#include <SDL2/SDL_scancode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTurnRate = 120.0f;  // degrees a second at full deflection
constexpr float kMouseRate = 0.12f;  // degrees a mouse unit

bool key(const FreeCameraInput& in, SDL_Scancode code)
{
    return in.keys && code < in.key_count && in.keys[code];
}

// Opposite keys held together cancel out to 0.
float held(bool plus, bool minus)
{
    return (plus ? 1.0f : 0.0f) - (minus ? 1.0f : 0.0f);
}

// A trigger counts from 0.15 of its travel, with a squared response.
float trigger(std::int16_t axis)
{
    // Negative readings count as a released trigger.
    const float v = std::max(0.0f, axis / 32767.0f);
    if (v <= 0.15f)
        return 0;
    // Rescaled so that the response starts from 0 at the threshold without a jump: 0.575 of the
    // travel gives 0.5, squared 0.25.
    const float t = (v - 0.15f) / 0.85f;
    return t * t;
}

} // namespace

void FreeCamera::reset()
{
    x = y = z = 0;
    yaw = pitch = 0;
    view_changed = true;
}

bool set_free_camera(FreeCamera& camera, bool on, const char* speed_text)
{
    if (camera.on == on)
        return false;
    camera.on = on;
    camera.reset();
    // Text that does not start with a finite number leaves the speed as it was; "100" is cut to
    // 48.
    if (speed_text) {
        char* end = nullptr;
        const float v = std::strtof(speed_text, &end);
        if (end != speed_text && std::isfinite(v))
            camera.speed = std::clamp(v, FreeCamera::kMinSpeed, FreeCamera::kMaxSpeed);
    }
    camera.mouse_dx = camera.mouse_dy = 0;
    camera.speed_steps = 0;
    return true;
}

// The matrix is the inverse of the camera's own placement: its axes form the rows, and the last
// column is the position measured along them, negated. At (0, 0, 5) with no turn, m[14] is -5, so
// the origin lies 5 units ahead.
std::array<float, 16> free_camera_view(const FreeCamera& c)
{
    const float ca = std::cos(c.yaw), sa = std::sin(c.yaw), cb = std::cos(c.pitch), sb = std::sin(c.pitch);
    const float right[3] = {ca, 0, -sa};
    const float up[3] = {sa * sb, cb, ca * sb};
    const float back[3] = {sa * cb, -sb, ca * cb};
    const float p[3] = {c.x, c.y, c.z};
    auto dot = [&](const float* v) { return v[0] * p[0] + v[1] * p[1] + v[2] * p[2]; };
    std::array<float, 16> m{};
    // Column-major: element (row r, column k) at k * 4 + r.
    for (int k = 0; k < 3; ++k) {
        m[static_cast<size_t>(k * 4 + 0)] = right[k];
        m[static_cast<size_t>(k * 4 + 1)] = up[k];
        m[static_cast<size_t>(k * 4 + 2)] = back[k];
    }
    m[12] = -dot(right);
    m[13] = -dot(up);
    m[14] = -dot(back);
    m[15] = 1;
    return m;
}

bool free_camera_update(FreeCamera& c, const FreeCameraInput& in)
{
    // The cap keeps a long stall from throwing the camera far in one step.
    const float dt = std::clamp(in.dt, 0.0f, 0.1f);
    float strafe = held(key(in, SDL_SCANCODE_D), key(in, SDL_SCANCODE_A));
    float rise = held(key(in, SDL_SCANCODE_E) || key(in, SDL_SCANCODE_SPACE),
                      key(in, SDL_SCANCODE_Q) || key(in, SDL_SCANCODE_LCTRL) || key(in, SDL_SCANCODE_RCTRL));
    float forward = held(key(in, SDL_SCANCODE_W), key(in, SDL_SCANCODE_S));
    // Keys turn at a rate and so are scaled by time; mouse units are already a distance and are
    // not. Ten units turn 1.2 degrees however long the turn took.
    float yaw_change = held(key(in, SDL_SCANCODE_RIGHT), key(in, SDL_SCANCODE_LEFT)) * kTurnRate * dt +
                       c.mouse_dx * kMouseRate;
    float pitch_change = held(key(in, SDL_SCANCODE_UP), key(in, SDL_SCANCODE_DOWN)) * kTurnRate * dt -
                         c.mouse_dy * kMouseRate;
    // Noted before the next line clears the movement.
    const bool mouse_moved = c.mouse_dx != 0 || c.mouse_dy != 0;
    c.mouse_dx = c.mouse_dy = 0;
    float factor = 1;
    if (key(in, SDL_SCANCODE_LSHIFT) || key(in, SDL_SCANCODE_RSHIFT))
        factor *= 4;
    if (key(in, SDL_SCANCODE_LALT) || key(in, SDL_SCANCODE_RALT))
        factor *= 0.25f;

    // Both players' pads steer the same camera, on top of the keys.
    for (size_t player = 0; player < in.pads.size(); ++player) {
        const PadSnapshot* pad = in.pads[player];
        if (!pad)
            continue;
        float lx = 0, ly = 0, rx = 0, ry = 0;
        read_stick(pad->axes[pad_axis::kLeftX], pad->axes[pad_axis::kLeftY], lx, ly);
        read_stick(pad->axes[pad_axis::kRightX], pad->axes[pad_axis::kRightY], rx, ry);
        strafe += lx;
        // A stick pushed up reads negative, so it is subtracted to move forward; the pitch below
        // does the same.
        forward -= ly;
        yaw_change += kTurnRate * dt * rx;
        pitch_change -= kTurnRate * dt * ry;
        rise += trigger(pad->axes[pad_axis::kRightTrigger]) - trigger(pad->axes[pad_axis::kLeftTrigger]);
        if (pad->button(pad_button::kLeftStick))
            factor *= 4;
        std::array<bool, 3>& before = c.buttons[player];
        const bool left = pad->button(pad_button::kLeftShoulder), right = pad->button(pad_button::kRightShoulder),
                   north = pad->button(pad_button::kNorth);
        // With Back held the shoulders leave the speed alone. Their state is still recorded below,
        // so letting go of Back with a shoulder down is not a new press.
        if (!pad->button(pad_button::kBack)) {
            if (left && !before[0])
                c.speed_steps -= 1;
            if (right && !before[1])
                c.speed_steps += 1;
        }
        // The reset comes before this turn's movement is added, so that movement starts from the
        // origin.
        if (north && !before[2])
            c.reset();
        before = {left, right, north};
    }
    // A key and a stick pushed the same way add up to no more than full deflection.
    strafe = std::clamp(strafe, -1.0f, 1.0f);
    rise = std::clamp(rise, -1.0f, 1.0f);
    forward = std::clamp(forward, -1.0f, 1.0f);

    if (c.speed_steps != 0) {
        // Each step is a factor of 1.25: two steps up from 3.0 give 4.6875.
        c.speed = std::clamp(c.speed * std::pow(1.25f, c.speed_steps), FreeCamera::kMinSpeed, FreeCamera::kMaxSpeed);
        c.speed_steps = 0;
    }
    // Yaw grows to the left, so a turn to the right is subtracted.
    c.yaw -= yaw_change * kPi / 180;
    // The limit is about 89 degrees, which keeps the view from tipping over at straight up or
    // down.
    c.pitch = std::clamp(c.pitch + pitch_change * kPi / 180, -FreeCamera::kMaxPitch, FreeCamera::kMaxPitch);

    const float k = c.speed * factor * dt;
    const float cy = std::cos(c.yaw), sy = std::sin(c.yaw), cp = std::cos(c.pitch), sp = std::sin(c.pitch);
    // Forward is the view matrix's back axis negated, so the camera flies where it looks, up and
    // down included. Strafing stays level, and rise follows the world's vertical whatever the
    // pitch.
    c.x += k * (strafe * cy + forward * -sy * cp);
    c.y += k * (rise + forward * sp);
    c.z += k * (strafe * -sy + forward * -cy * cp);

    const bool moved = strafe != 0 || rise != 0 || forward != 0 || yaw_change != 0 || pitch_change != 0 || mouse_moved;
    if (moved)
        c.view_changed = true;
    return moved;
}
