// The free camera: the player leaves the game's camera and flies through
// the scene with keys, mouse or pads. The main thread moves it each turn;
// the view matrix it gives travels with every captured frame to the drawing
// thread.
#pragma once

#include "app/input_map.h"

#include <array>
#include <cstdint>

struct FreeCamera {
    static constexpr float kMinSpeed = 0.1875f, kMaxSpeed = 48.0f, kMaxPitch = 1.553343f;

    bool on = false;
    float speed = 3.0f;  // units a second at full deflection
    float x = 0, y = 0, z = 0;
    float yaw = 0, pitch = 0;  // radians

    // Gathered between turns while the camera is on.
    float mouse_dx = 0, mouse_dy = 0;
    float speed_steps = 0;
    // Each player's shoulders and North button at the last turn, for new presses.
    std::array<std::array<bool, 3>, 2> buttons{};
    bool view_changed = false;

    // Position, yaw and pitch back to the start; the speed stays.
    void reset();
};

// What one turn's movement reads: the keys by scancode and each player's pad.
struct FreeCameraInput {
    const std::uint8_t* keys = nullptr;
    int key_count = 0;
    std::array<const PadSnapshot*, 2> pads{};
    float dt = 0;  // seconds since the last turn, before the cap
};

// Switches the camera; switching on starts from the origin facing the
// default way. `speed_text` is ZK4PLAY_FREECAM_SPEED (null: not set).
// False when it was in that state already.
bool set_free_camera(FreeCamera& camera, bool on, const char* speed_text);

// The column-major view matrix of the camera's position, yaw and pitch.
std::array<float, 16> free_camera_view(const FreeCamera& camera);

// One turn's movement, and a reset at a new press of a pad's North button;
// true when anything moved (the view then changed).
bool free_camera_update(FreeCamera& camera, const FreeCameraInput& input);
