// The field's sound into the audio stream, and the field rate measured from
// how many samples a field makes.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// The stream as the feed uses it; the shell's one is an sdl3::AudioStream.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual int queued_bytes() = 0;
    virtual void clear() = 0;
    virtual void put(const std::int16_t* samples, size_t count) = 0;
    virtual void set_frequency_ratio(float ratio) = 0;
};

inline constexpr double kStartFieldRate = 44100.0 / 738.0;

struct AudioFeed {
    AudioSink* stream = nullptr;         // none without sound
    std::vector<std::int16_t> samples;   // this field's, left and right interleaved
    const std::atomic<bool>* rate_control = nullptr;  // the main loop's lower-priority flag
    std::atomic<std::int32_t> underruns{0};  // puts into an empty stream of a playing device
    // The device is held at start-up (SoundStart): nothing is played yet,
    // and the stream keeps at most about the queue the clock keeps, the
    // newest fields, so that the device starts with the usual queue and not
    // with the whole slow start's sound, which the clock would take seconds
    // to work off.
    std::atomic<bool> held{false};
    // Frames the device takes from the stream at a time (its buffer): the
    // held stream keeps half of what it takes beyond the usual 1,024
    // frames more, as the clock's queue does.
    int device_frames = 0;
    std::atomic<double> field_rate{kStartFieldRate};
    double window_sum = 0;
    std::uint64_t window_count = 0;

    // Once a field, before the feed (not while the boot runs unseen).
    void measure();
    // Puts the field's samples into the stream; the caller empties them after.
    void feed();
};

// The sound device is held at start-up until the game's sound is ahead of
// it: a device started at once plays silence between the first fields
// while the game is slow to start (its first fields, its first build), and
// each of those is a gap in the sound. It starts once three fields are
// queued and the game has run every field granted to it for half a second
// of turns, or, whatever its pace, once it has made sound for two seconds
// of turns or twelve fields are queued. Main thread.
struct SoundStart {
    bool started = false;
    int turns_kept_up = 0;
    int turns_with_sound = 0;
    // The device's buffer in fields. It starts with the queue the clock
    // keeps for such a device: three fields and half of what its buffer
    // takes beyond the usual 1,024 frames. The game goes on putting a
    // field a turn while the device takes a buffer at a time, so the queue
    // stays about where it started; started three fields beyond the
    // buffer, it stood about three fields too deep, and the clock ran the
    // game 1 % slow for the first ten seconds to work it off.
    double device_fields = 0;

    // Once a turn, before the grant: `kept_up` says the game ran all the
    // fields granted to it. True in the turn the device may start.
    bool turn(double queued_fields, bool kept_up);
};
