// The live stream's record splitting and its WebSocket texts.
#include "online/watch/stream.h"

#include "online/json.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zknet::watch {

// Cuts a live byte stream into length-prefixed records and handles the short texts that go with
// it. Chunks gather in pending, and each whole record moves to the stream's queue under its lock,
// from which take_records empties it under the same lock.
bool StreamSplitter::take(const char* data, size_t size, Stream& stream)
{
    if (stream.stop.load())
        return false;
    pending.append(data, size);
    size_t at = 0;
    bool go_on = true;
    while (pending.size() - at >= 4) {
        const auto* p = reinterpret_cast<const uint8_t*>(pending.data() + at);
        uint32_t length = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        if (length > MAX_RECORD) {
            go_on = false;
            break;
        }
        // A record of 10 bytes with 7 present stays in pending until a later chunk completes it.
        if (pending.size() - at - 4 < length)
            break;
        // An empty record queues nothing, but its four length bytes are still consumed.
        if (length) {
            std::lock_guard<std::mutex> hold(stream.lock);
            if (stream.queue.size() >= MAX_WAITING) {
                go_on = false;
                break;
            }
            stream.queue.emplace_back(p + 4, p + 4 + length);
        }
        at += 4 + size_t(length);
    }
    pending.erase(0, at);
    return go_on;
}

std::deque<std::vector<uint8_t>> take_records(Stream& stream)
{
    std::deque<std::vector<uint8_t>> out;
    std::lock_guard<std::mutex> hold(stream.lock);
    // The swap keeps the lock short; the caller then works on the records without it.
    out.swap(stream.queue);
    return out;
}

bool read_match_id(const std::string& text, uint64_t& out)
{
    if (text.size() != 16 || !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit((unsigned char)c); }))
        return false;
    // Sixteen hex digits fit 64 bits exactly, so stoull can't throw here.
    out = std::stoull(text, nullptr, 16);
    return true;
}

bool read_live_note(const std::string& text, LiveNote& out)
{
    json::Value doc;
    if (!json::parse(text, doc) || doc.type != 5)
        return false;
    LiveNote note;
    const json::Value& error = doc.get("error");
    if (error.type == 3)
        note.error = error.text;
    const json::Value& watchers = doc.get("watchers");
    // Clamped before the cast, since converting a double outside int32_t's range is undefined; -5
    // becomes 0.
    if (watchers.type == 2)
        note.watchers = int32_t(std::clamp(watchers.number, 0.0, 1e7));
    const json::Value& random = doc.get("random");
    note.random = random.type == 1 && random.boolean;
    const json::Value& match = doc.get("match");
    // An id that doesn't read leaves note.match at its initial value, and the note is still
    // accepted.
    if (match.type == 3)
        read_match_id(match.text, note.match);
    out = std::move(note);
    return true;
}

std::string live_query(const std::string& code, uint64_t match, uint32_t from, const std::string& watcher_id)
{
    char id[17];
    // Zero-padded to the 16 digits that read_match_id requires: 255 becomes 00000000000000ff.
    std::snprintf(id, sizeof id, "%016llx", (unsigned long long)match);
    return "?w=" + code + "&m=" + id + "&from=" + std::to_string(from) + "&s=" + watcher_id;
}

} // namespace zknet::watch
