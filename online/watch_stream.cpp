// The watcher's live frame stream: the lobby's WebSocket first, a streamed
// HTTPS reply read on a thread of its own when the WebSocket isn't taken.
// Frames requests go on meanwhile whenever no stream delivers.
#include "online/watching.h"

#include <algorithm>
#include <thread>

namespace {

// The stream thread: the reply's pieces are split into records as they
// come; nothing of the body is kept beyond one record being put together.
void read_stream(std::shared_ptr<zknet::watch::Stream> stream, std::string url)
{
    // Lives on this thread alone, carrying a record cut off at the end of one piece over to the
    // next.
    zknet::watch::StreamSplitter splitter;
    zknet::http::Reply reply = zknet::http::stream(url, 8000, 15000,
        [&](const char* data, size_t size) { return splitter.take(data, size, *stream); });
    // The status goes in before done, as stream_poll reads it only after seeing done.
    stream->status = reply.status;
    stream->done.store(true);
}

} // namespace

void Online::stream_stop()
{
    Watcher& w = *watcher;
    zknet::http::let_go(std::move(w.socket));
    if (w.stream) {
        // The thread isn't joined. It is told to stop and keeps the record alive through its own
        // reference until it returns.
        w.stream->stop.store(true);
        w.stream.reset();
    }
    // With the flag down, watch_ask goes back to requesting frames.
    if (w.viewer)
        w.viewer->streaming = false;
}

void Online::stream_poll()
{
    Watcher& w = *watcher;
    zknet::watch::Viewer& v = *w.viewer;
    // Holds the present received count, so a connection opened now goes on from there.
    const std::string query =
        zknet::watch::live_query(watch_id, w.watch_match, v.received(), w.watcher_id);
    if (!w.socket && !w.stream) {
        if (w.watch_live && now >= w.stream_retry_at && v.state >= 2 && v.state != 5 && !w.watch_lobby_done) {
            // socket_off is set when the WebSocket couldn't be had, and from then on this watcher
            // uses the HTTPS stream. That one counts as streaming at once, while a WebSocket has
            // to reach state 1 first.
            if (!w.socket_off) {
                w.socket = std::make_shared<zknet::http::Socket>(lobby_url + "/v1/watch/ws" + query);
                w.socket_heard_at = now;
            } else {
                w.stream = std::make_shared<zknet::watch::Stream>();
                std::thread(read_stream, w.stream, lobby_url + "/v1/watch/live" + query).detach();
                v.streaming = true;
            }
        }
        return;
    }
    if (w.stream) {
        bool taken = false;
        for (const std::vector<uint8_t>& bytes : zknet::watch::take_records(*w.stream)) {
            zknet::watch::Frames rec;
            // An unreadable record is skipped without closing the stream.
            if (bytes.empty() || !zknet::watch::read_frames(bytes.data(), bytes.data() + bytes.size(), rec))
                continue;
            v.take(rec, now);
            w.watchers = int32_t(std::min<uint32_t>(rec.watchers, 10000000));
            taken = true;
        }
        if (taken)
            w.lobby_heard_at = now;
        if (w.stream->done.load()) {
            int status = w.stream->status;
            // A busy lobby (429) is left alone for a minute, other endings for 3 s. The status is
            // read before stream_stop drops the record.
            w.stream_retry_at = now + (status == 429 ? 60000 : 3000);
            online_log("watching: the stream ended (" + std::to_string(status) + "): asking for the frames meanwhile");
            stream_stop();
        }
        return;
    }
    bool taken = false;
    zknet::http::Socket::Message m;
    while (w.socket->take(m)) {
        taken = true;
        if (!m.binary) {
            zknet::watch::LiveNote note;
            if (!zknet::watch::read_live_note(m.text, note))
                continue;
            if (note.error == "off") {
                watch_fail(tr::line(tr::WATCH_OFF));
                return;
            }
            w.watchers = note.watchers;
            w.watch_random = note.random;
            // A note with match 0 names none, and the id known so far stays.
            if (note.match != 0)
                w.lobby_match = note.match;
            continue;
        }
        zknet::watch::Frames rec;
        const auto* b = reinterpret_cast<const uint8_t*>(m.text.data());
        if (!zknet::watch::read_frames(b, b + m.text.size(), rec))
            continue;
        v.take(rec, now);
        w.watchers = int32_t(std::min<uint32_t>(rec.watchers, 10000000));
        // Only frames move this time, not notes, which go no further than lobby_heard_at.
        w.socket_heard_at = now;
    }
    if (taken)
        w.lobby_heard_at = now;
    int state = w.socket->state();
    if (state == 0)
        return;
    if (state == 1) {
        // After 45 s without frames the socket stays open but no longer counts as streaming, so
        // watch_ask fetches them itself. The seen report is put off because the notes bring the
        // match and watcher count.
        v.streaming = now - w.socket_heard_at < 45000;
        w.next_seen_at = std::max(w.next_seen_at, now + 15000);
        return;
    }
    int upgrade = w.socket->status();
    online_log("watching: the WebSocket " +
        (upgrade == 429 ? std::string("wasn't taken (busy)") : "ended (" + w.socket->error() + ")") +
        ": asking over HTTPS meanwhile");
    zknet::http::let_go(std::move(w.socket));
    // 101 means the upgrade had worked, so the WebSocket is tried again in 3 s. Any other status
    // turns to HTTPS for good, with no added delay.
    if (upgrade == 101)
        w.stream_retry_at = now + 3000;
    else
        w.socket_off = true;
    v.streaming = false;
}
