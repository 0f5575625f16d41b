// Audio streams on SDL2's queued audio: the gain and the frequency ratio are
// applied here, before the samples reach the device's queue.
#include "platform/sdl/sdl3.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace sdl3 {

struct AudioStream {
    SDL_AudioDeviceID device = 0;
    AudioSpec spec;
    std::mutex mutex;
    float gain = 1.0f;
    float ratio = 1.0f;
    bool paused = true;
    Resampler resampler;
    std::vector<std::int16_t> scaled;
    std::vector<std::int16_t> out;
    // SDL's disk driver takes a buffer after each sleep of its length cut
    // to whole milliseconds plus however long it took to wake and write:
    // its pace is not real time. There the stream keeps its own queue, and
    // the device's pulls wait for their time on a real-time schedule.
    bool paced = false;
    // Guards `pending` alone, and is never held while calling SDL: the
    // device thread pulls under SDL's own lock, which pausing the device
    // takes while `mutex` is held.
    std::mutex queue_mutex;
    std::vector<std::int16_t> pending;  // paced: the queue, oldest first
    std::uint64_t buffer_ns = 0;        // paced: one buffer's length
    std::uint64_t next_take = 0;        // paced: when the next buffer is due; 0 for none yet

    explicit AudioStream(int channels) : resampler(channels) {}
};

std::uint64_t paced_take(std::uint64_t& next, std::uint64_t now, std::uint64_t buffer)
{
    // After a pause or a stall of more than two buffers, the schedule
    // starts again from now instead of catching up in a burst.
    if (next == 0 || now > next + 2 * buffer)
        next = now;
    const std::uint64_t due = next;
    next += buffer;
    return due;
}

namespace {

std::uint64_t steady_ns()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The device thread's pull of one buffer from a paced stream.
void SDLCALL paced_pull(void* userdata, Uint8* data, int len)
{
    auto* s = static_cast<AudioStream*>(userdata);
    const std::uint64_t now = steady_ns();
    const std::uint64_t due = paced_take(s->next_take, now, s->buffer_ns);
    if (due > now)
        std::this_thread::sleep_for(std::chrono::nanoseconds(due - now));
    std::lock_guard<std::mutex> lock(s->queue_mutex);
    const size_t want = static_cast<size_t>(len) / 2;
    const size_t have = std::min(want, s->pending.size());
    std::memcpy(data, s->pending.data(), have * 2);
    std::memset(data + have * 2, 0, (want - have) * 2);
    s->pending.erase(s->pending.begin(), s->pending.begin() + static_cast<std::ptrdiff_t>(have));
}

} // namespace

void Resampler::reset()
{
    position = 0;
    primed = false;
    std::fill(last.begin(), last.end(), 0);
}

// Output frame k lies at input position p_k = p_0 + k * ratio; positions are
// counted from the first new frame, so -1 is the previous call's last frame.
void Resampler::process(const std::int16_t* in, size_t frames, double ratio, std::vector<std::int16_t>& out)
{
    if (frames == 0)
        return;
    const size_t c = static_cast<size_t>(channels);
    if (!primed) {
        position = 0;
        primed = true;
    }
    const double end = static_cast<double>(frames) - 1;
    while (position <= end) {
        double whole = std::floor(position);
        double frac = position - whole;
        long i = static_cast<long>(whole);
        const std::int16_t* a = i < 0 ? last.data() : in + static_cast<size_t>(i) * c;
        if (frac == 0 || i + 1 > static_cast<long>(end)) {
            out.insert(out.end(), a, a + c);
        } else {
            const std::int16_t* b = in + static_cast<size_t>(i + 1) * c;
            for (size_t ch = 0; ch < c; ++ch)
                out.push_back(static_cast<std::int16_t>(std::lround(a[ch] + (b[ch] - a[ch]) * frac)));
        }
        position += ratio;
    }
    position -= static_cast<double>(frames);
    std::copy(in + (frames - 1) * c, in + frames * c, last.begin());
}

void apply_gain(std::int16_t* samples, size_t count, float gain)
{
    if (gain == 1.0f)
        return;
    for (size_t i = 0; i < count; ++i) {
        float v = std::round(samples[i] * gain);
        samples[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
}

int audio_buffer_frames(const char* driver, int rate)
{
    constexpr int kFrames = 1024;
    if (!driver || std::strcmp(driver, "disk") != 0 || rate <= 0)
        return kFrames;
    // Of the powers of two from 1,024 frames up to 50 ms (three fields of
    // sound queued must still cover one buffer), the one whose whole
    // milliseconds slept plus half a millisecond come nearest its length.
    // (That kept the driver's own pace near real time; the paced pull now
    // keeps it exactly, and the longer buffer still wakes it half as often.)
    int best = kFrames;
    double best_error = 1e9;
    for (int frames = kFrames; frames <= 32768 && frames * 1000.0 / rate <= 50; frames *= 2) {
        const double ms = frames * 1000.0 / rate;
        const double error = std::fabs(std::floor(ms) + 0.5 - ms) / ms;
        if (error < best_error) {
            best_error = error;
            best = frames;
        }
    }
    return best;
}

AudioStream* open_audio_device_stream(const AudioSpec& spec)
{
    if ((spec.format != AUDIO_S16LSB && spec.format != AUDIO_S16SYS) || spec.channels < 1 || spec.channels > 8 ||
        spec.freq <= 0) {
        SDL_SetError("only signed 16-bit audio streams are made here");
        return nullptr;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    auto* stream = new AudioStream(spec.channels);
    stream->spec = spec;
    SDL_AudioSpec want{};
    want.freq = spec.freq;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(spec.channels);
    want.samples = static_cast<Uint16>(audio_buffer_frames(driver, spec.freq));
    if (driver && std::strcmp(driver, "disk") == 0) {
        // The driver sleeps 2 ms less than a buffer, unless told otherwise,
        // and each pull waits out the rest of its time.
        stream->paced = true;
        stream->buffer_ns = static_cast<std::uint64_t>(want.samples * 1e9 / spec.freq);
        const int sleep_ms = std::max(1, static_cast<int>(stream->buffer_ns / 1000000) - 2);
        SDL_setenv("SDL_DISKAUDIODELAY", std::to_string(sleep_ms).c_str(), 0);
        want.callback = paced_pull;
        want.userdata = stream;
    }
    SDL_AudioSpec have{};
    // The device is opened exactly as asked: the paced pull hands over
    // the stream's own frames.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        delete stream;
        return nullptr;
    }
    stream->device = device;
    return stream;
}

void destroy_audio_stream(AudioStream* stream)
{
    if (!stream)
        return;
    SDL_CloseAudioDevice(stream->device);
    delete stream;
}

bool set_audio_stream_gain(AudioStream* stream, float gain)
{
    if (!stream || gain < 0) {
        SDL_SetError("bad audio stream gain");
        return false;
    }
    std::lock_guard<std::mutex> lock(stream->mutex);
    stream->gain = gain;
    return true;
}

float get_audio_stream_gain(AudioStream* stream)
{
    if (!stream)
        return -1;
    std::lock_guard<std::mutex> lock(stream->mutex);
    return stream->gain;
}

bool set_audio_stream_frequency_ratio(AudioStream* stream, float ratio)
{
    if (!stream || !(ratio >= 0.01f && ratio <= 100.0f)) {
        SDL_SetError("bad audio stream frequency ratio");
        return false;
    }
    std::lock_guard<std::mutex> lock(stream->mutex);
    stream->ratio = ratio;
    return true;
}

float get_audio_stream_frequency_ratio(AudioStream* stream)
{
    if (!stream)
        return 0;
    std::lock_guard<std::mutex> lock(stream->mutex);
    return stream->ratio;
}

bool put_audio_stream_data(AudioStream* stream, const void* data, int bytes)
{
    if (!stream || bytes < 0 || (bytes && !data)) {
        SDL_SetError("bad audio stream data");
        return false;
    }
    const size_t frame_bytes = 2 * static_cast<size_t>(stream->spec.channels);
    const size_t frames = static_cast<size_t>(bytes) / frame_bytes;
    if (frames == 0)
        return true;
    std::lock_guard<std::mutex> lock(stream->mutex);
    const auto* in = static_cast<const std::int16_t*>(data);
    stream->scaled.assign(in, in + frames * static_cast<size_t>(stream->spec.channels));
    apply_gain(stream->scaled.data(), stream->scaled.size(), stream->gain);
    // At a ratio of 1 the resampler copies, and keeps its last frame current
    // for the next change of ratio.
    stream->out.clear();
    stream->resampler.process(stream->scaled.data(), frames, stream->ratio, stream->out);
    const std::vector<std::int16_t>* queued = &stream->out;
    if (stream->paced) {
        std::lock_guard<std::mutex> queue_lock(stream->queue_mutex);
        stream->pending.insert(stream->pending.end(), queued->begin(), queued->end());
        return true;
    }
    return SDL_QueueAudio(stream->device, queued->data(), static_cast<Uint32>(queued->size() * 2)) == 0;
}

int get_audio_stream_queued(AudioStream* stream)
{
    if (!stream)
        return -1;
    float ratio = get_audio_stream_frequency_ratio(stream);
    Uint32 queued = 0;
    if (stream->paced) {
        std::lock_guard<std::mutex> lock(stream->queue_mutex);
        queued = static_cast<Uint32>(stream->pending.size() * 2);
    } else {
        queued = SDL_GetQueuedAudioSize(stream->device);
    }
    // The device's queue holds output frames; each stands for `ratio` input frames.
    double bytes = static_cast<double>(queued) * ratio;
    return static_cast<int>(std::min(bytes, 2147483647.0));
}

bool clear_audio_stream(AudioStream* stream)
{
    if (!stream)
        return false;
    std::lock_guard<std::mutex> lock(stream->mutex);
    if (stream->paced) {
        std::lock_guard<std::mutex> queue_lock(stream->queue_mutex);
        stream->pending.clear();
    } else {
        SDL_ClearQueuedAudio(stream->device);
    }
    stream->resampler.reset();
    return true;
}

bool pause_audio_stream_device(AudioStream* stream)
{
    if (!stream)
        return false;
    std::lock_guard<std::mutex> lock(stream->mutex);
    SDL_PauseAudioDevice(stream->device, 1);
    stream->paused = true;
    return true;
}

bool resume_audio_stream_device(AudioStream* stream)
{
    if (!stream)
        return false;
    std::lock_guard<std::mutex> lock(stream->mutex);
    SDL_PauseAudioDevice(stream->device, 0);
    stream->paused = false;
    return true;
}

bool audio_stream_device_paused(AudioStream* stream)
{
    if (!stream)
        return true;
    std::lock_guard<std::mutex> lock(stream->mutex);
    return stream->paused;
}

} // namespace sdl3
