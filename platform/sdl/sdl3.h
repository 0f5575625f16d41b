// The part of SDL3 that the shell uses and SDL2 lacks, built on SDL2 and
// POSIX: audio streams with gain and a frequency ratio, the open-file dialog,
// PNG writing, nanosecond ticks and precise sleeps, path calls, and gamepads
// and joysticks by instance id. Shaped after SDL3's calls so that the real
// library can take their place.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sdl3 {

// SDL_Init with the hints the program relies on: gamepad buttons by their
// position (south, east, west, north), not by the labels printed on them.
bool init(Uint32 flags);

// --- threads ------------------------------------------------------------

// SDL_SetCurrentThreadPriority. Low is one small step below normal, as it is
// on the system the program was made for; SDL2 on Linux makes it nice 19,
// where a thread on a busy machine barely runs, and the main thread that
// lowers itself while watching is the one that runs the watched match.
// Normal is nice 0 and high SDL's own, as SDL2 makes them. False with SDL's
// error set when the system
// refused (raising a thread's priority again needs a right many programs
// lack).
bool set_current_thread_priority(SDL_ThreadPriority priority);

// --- time ---------------------------------------------------------------

// Nanoseconds of the steady clock since the first call in this process.
std::uint64_t get_ticks_ns();
// Milliseconds since SDL started (SDL_GetTicks64).
std::uint64_t get_ticks();
// Sleeps for `ns` nanoseconds on the steady clock, without rounding to
// whole milliseconds.
void delay_precise(std::uint64_t ns);
// Sleeps until the steady clock (as get_ticks_ns counts it) reaches
// `deadline_ns`; returns at once when it has passed.
void delay_until_ns(std::uint64_t deadline_ns);

// --- audio streams ------------------------------------------------------

struct AudioSpec {
    SDL_AudioFormat format = AUDIO_S16LSB;
    int channels = 2;
    int freq = 44100;
};

// A playback stream on the default device: data put into it is scaled by
// the gain, played faster or slower by the frequency ratio (our own linear
// resampler), and queued on the device. Safe to use from two threads.
struct AudioStream;

// Opens the default playback device for `spec` (SDL converts to whatever the
// device wants). The device starts paused, as in SDL3. Null, with SDL's
// error set, when it can't be opened.
AudioStream* open_audio_device_stream(const AudioSpec& spec);
// A paced stream's schedule (SDL's disk driver, whose own sleeps run
// slow): the time at which the pull at `now` may take its buffer, with
// `next` moved on by one buffer. A first pull, or one more than two
// buffers late (a pause, a stall), starts the schedule again from now.
std::uint64_t paced_take(std::uint64_t& next, std::uint64_t now, std::uint64_t buffer);
// The frames of the device's buffer for SDL's audio driver `driver` at
// `rate`: 1,024 (about 23 ms at 44,100 Hz), except on SDL2's disk driver
// (the sound written to a file, for captures and tests). That driver plays
// a buffer and then sleeps its length cut to whole milliseconds; with the
// wake-up and the write the period comes out about half a millisecond
// longer. A buffer whose cut-off fraction is near that half millisecond
// plays at the true rate (2,048 frames at 44,100 Hz: 46.44 ms, 46 slept),
// where 1,024 frames (23.22 ms, 23 slept) play 1 % slow, and the game,
// whose clock follows the sound, with them.
int audio_buffer_frames(const char* driver, int rate);
void destroy_audio_stream(AudioStream* stream);
bool set_audio_stream_gain(AudioStream* stream, float gain);
float get_audio_stream_gain(AudioStream* stream);
// 0.01 .. 100, as SDL3 allows.
bool set_audio_stream_frequency_ratio(AudioStream* stream, float ratio);
float get_audio_stream_frequency_ratio(AudioStream* stream);
bool put_audio_stream_data(AudioStream* stream, const void* data, int bytes);
// Bytes of the stream's input format still to be played.
int get_audio_stream_queued(AudioStream* stream);
bool clear_audio_stream(AudioStream* stream);
bool pause_audio_stream_device(AudioStream* stream);
bool resume_audio_stream_device(AudioStream* stream);
bool audio_stream_device_paused(AudioStream* stream);

// The resampler behind a stream's frequency ratio, for interleaved signed
// 16-bit frames: a ratio of 2 plays twice as fast (half as many frames out).
class Resampler {
public:
    explicit Resampler(int channels = 2) : channels(channels), last(static_cast<size_t>(channels), 0) {}
    // Appends the resampled frames of `frames` input frames to `out`.
    void process(const std::int16_t* in, size_t frames, double ratio, std::vector<std::int16_t>& out);
    void reset();

private:
    int channels;
    double position = 0;           // next output position, in input frames after `last`
    bool primed = false;           // `last` holds the previous call's final frame
    std::vector<std::int16_t> last;
};

// Scales interleaved 16-bit samples in place, saturating.
void apply_gain(std::int16_t* samples, size_t count, float gain);

// --- dialogs ------------------------------------------------------------

struct DialogFileFilter {
    const char* name;
    const char* pattern;  // extensions separated by ';', without dots ("zip")
};

// Called once: `filelist` is null when the dialog failed, holds only the
// terminating null when the user cancelled, else the chosen paths.
using DialogFileCallback = void (*)(void* userdata, const char* const* filelist, int filter);

// Shows the system's open-file dialog (zenity, started with an argument list)
// without blocking; the callback runs on a thread of its own.
void show_open_file_dialog(DialogFileCallback callback, void* userdata, SDL_Window* window,
                           const DialogFileFilter* filters, int nfilters, const char* default_location,
                           bool allow_many);

// The argument list given to zenity for those choices (argv[0] is "zenity").
std::vector<std::string> open_file_dialog_arguments(const DialogFileFilter* filters, int nfilters,
                                                    const char* default_location, bool allow_many);
// Splits zenity's answer (paths separated by '|', one line) into paths.
std::vector<std::string> dialog_answer_paths(const std::string& answer);

// --- pictures -----------------------------------------------------------

// Writes the surface as an 8-bit RGBA PNG, whole, through a temporary name.
// False with SDL's error set on failure.
bool save_png(SDL_Surface* surface, const char* path);

// --- paths ----------------------------------------------------------------

enum class PathType { none, file, directory, other };
struct PathInfo {
    PathType type = PathType::none;
    std::uint64_t size = 0;
};

bool get_path_info(const char* path, PathInfo* info);
// Makes the folder and every missing parent; true when it exists afterwards.
bool create_directory(const char* path);
bool remove_path(const char* path);
// SDL's base path (the program's folder, ending in '/'), or "" when unknown.
std::string base_path();

// --- joysticks and gamepads by instance id ------------------------------

std::vector<SDL_JoystickID> get_joysticks();
std::vector<SDL_JoystickID> get_gamepads();
bool is_gamepad(SDL_JoystickID id);
SDL_GameController* open_gamepad(SDL_JoystickID id);
SDL_Joystick* open_joystick(SDL_JoystickID id);
SDL_JoystickGUID get_joystick_guid_for_id(SDL_JoystickID id);
SDL_JoystickType get_joystick_type_for_id(SDL_JoystickID id);
SDL_JoystickID get_gamepad_id(SDL_GameController* pad);
// The joystick GUID as 32 lower-case hexadecimal digits.
std::string guid_to_string(SDL_JoystickGUID guid);
// The initial position of an axis when SDL knows it.
bool get_joystick_axis_initial_state(SDL_Joystick* joystick, int axis, Sint16* state);

} // namespace sdl3
