// Audio streams on SDL2's queued audio: the gain and the frequency ratio are
// applied here, before the samples reach the device's queue.
#include "platform/sdl/sdl3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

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

    explicit AudioStream(int channels) : resampler(channels) {}
};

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
    SDL_AudioSpec want{};
    want.freq = spec.freq;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(spec.channels);
    want.samples = static_cast<Uint16>(audio_buffer_frames(SDL_GetCurrentAudioDriver(), spec.freq));
    SDL_AudioSpec have{};
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device)
        return nullptr;
    auto* stream = new AudioStream(spec.channels);
    stream->device = device;
    stream->spec = spec;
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
    return SDL_QueueAudio(stream->device, queued->data(), static_cast<Uint32>(queued->size() * 2)) == 0;
}

int get_audio_stream_queued(AudioStream* stream)
{
    if (!stream)
        return -1;
    float ratio = get_audio_stream_frequency_ratio(stream);
    // The device's queue holds output frames; each stands for `ratio` input frames.
    double bytes = static_cast<double>(SDL_GetQueuedAudioSize(stream->device)) * ratio;
    return static_cast<int>(std::min(bytes, 2147483647.0));
}

bool clear_audio_stream(AudioStream* stream)
{
    if (!stream)
        return false;
    std::lock_guard<std::mutex> lock(stream->mutex);
    SDL_ClearQueuedAudio(stream->device);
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
