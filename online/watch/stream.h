// The watcher's live frame stream: the records shared with the stream
// thread, the splitting of a streamed body into records, and the lobby's
// text messages on the stream's WebSocket.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace zknet::watch {

struct Stream {
    std::mutex lock;
    std::deque<std::vector<uint8_t>> queue;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    int32_t status = 0;  // written before done
};

// The body of the HTTPS stream is records, each a u32 little-endian length
// and its bytes; a length of 0 is a keep-alive. Pieces arrive cut anywhere.
class StreamSplitter {
public:
    static constexpr uint32_t MAX_RECORD = 8388608;
    static constexpr size_t MAX_WAITING = 4096;

    // False ends the transfer: stop asked, a record too long, or the queue full.
    bool take(const char* data, size_t size, Stream& stream);

private:
    std::string pending;
};

// The main thread's side: every waiting record at once.
std::deque<std::vector<uint8_t>> take_records(Stream& stream);

// A text message of the stream's WebSocket.
struct LiveNote {
    std::string error;
    int32_t watchers = 0;
    bool random = false;
    uint64_t match = 0;  // 0 when it named none
};
bool read_live_note(const std::string& text, LiveNote& out);

// "?w=…&m=…&from=…&s=…", the query of both the WebSocket and the HTTPS stream.
std::string live_query(const std::string& code, uint64_t match, uint32_t from, const std::string& watcher_id);

// 16 hex digits, either case, as a match id; false for anything else.
bool read_match_id(const std::string& text, uint64_t& out);

} // namespace zknet::watch
