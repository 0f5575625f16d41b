// The audio feed.
#include "app/audio_feed.h"

#include <algorithm>

void AudioFeed::measure()
{
    if (samples.empty())
        return;
    window_sum += static_cast<double>(samples.size() / 2);
    if (++window_count < 600)
        return;
    double average = window_sum / 600;
    // Outside this band the board is not making a field's sound (a stall,
    // a boot): the rate stays as it was.
    if (average > 700 && average < 780)
        field_rate.store(44100.0 / average);
    window_sum = 0;
    window_count = 0;
}

void AudioFeed::feed()
{
    if (!stream || samples.empty())
        return;
    const bool control = rate_control && rate_control->load();
    const double frames = static_cast<double>(samples.size()) * 0.5;
    int queued = stream->queued_bytes();
    // A held device plays nothing, so nothing runs dry.
    if (queued == 0 && !held.load())
        underruns.fetch_add(1);
    double q = queued * 0.25;
    // One audible gap instead of a delay that keeps growing; while the
    // device is held, nothing is heard yet and the older sound simply goes.
    const double held_most = 3 * frames + std::max(0, device_frames - 1024) / 2.0;
    if ((control && q > 12 * frames) || (!control && q > 22050) || (held.load() && q > held_most))
        stream->clear();
    stream->put(samples.data(), samples.size());
    q = stream->queued_bytes() * 0.25;
    double ratio = 1.0;
    if (control)
        ratio = 1 + std::clamp(0.01 * (q - 3 * frames) / (3 * frames), -0.02, 0.02);
    stream->set_frequency_ratio(static_cast<float>(ratio));
}

bool SoundStart::turn(double queued_fields, bool kept_up)
{
    if (started)
        return false;
    turns_kept_up = kept_up ? turns_kept_up + 1 : 0;
    if (queued_fields > 0)
        ++turns_with_sound;
    const double usual = 1024 / (44100.0 / kStartFieldRate);
    const double ahead = 3 + std::max(0.0, device_fields - usual) / 2;
    started = queued_fields >= std::max(12.0, ahead) ||
              (queued_fields >= ahead && (turns_kept_up >= 30 || turns_with_sound >= 120));
    return started;
}
