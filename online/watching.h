// The spectating records of the online client: the host's feed with its
// push slots, snapshot uploads and watcher count, and the watcher with its
// viewer, requests, snapshot download and live stream. Only the main thread
// touches them; worker threads share only their own Fetch, SnapGet or
// Stream record, read after its done flag.
#pragma once

#include "online/online.h"
#include "online/watch/feed.h"
#include "online/watch/format.h"
#include "online/watch/snapper.h"
#include "online/watch/stream.h"
#include "online/watch/viewer.h"

#include <atomic>
#include <memory>
#include <string>

struct Online::FeedSide {
    struct Post {
        std::shared_ptr<Fetch> reply;
        zknet::watch::Feed::Sent sent;
        std::shared_ptr<zknet::http::Client> client;
        double sent_at_ms = 0;
    };
    struct SnapPost {
        std::shared_ptr<Fetch> reply;
        std::shared_ptr<zknet::http::Client> client;
        zknet::watch::Snapper::Part part;
        double sent_at_ms = 0;
    };

    zknet::watch::Feed feed;
    zknet::watch::Snapper snapper;
    Post posts[2];
    SnapPost snap_posts[2];
    zknet::watch::Snapper::Logged snap_logged;
    std::shared_ptr<zknet::http::Socket> socket;
    bool socket_off = false;
    bool socket_busy = false;
    double socket_sent_at = 0;
    zknet::watch::Feed::Sent socket_sent;
    // The guest's count of watchers.
    std::shared_ptr<Fetch> count_fetch;
    double count_next_at = 0;
    int32_t count_watchers = -1;
    double count_shown_at = -1e18;
};

// A snapshot download's result, written by its thread before done.
struct SnapGet {
    std::atomic<bool> done{false};
    int32_t status = 0;
    bool ok = false;
    uint64_t size = 0;
    zknet::watch::Snapshot snap;
};

struct Online::Watcher {
    std::unique_ptr<zknet::watch::Viewer> viewer;
    std::string watcher_id;
    std::string last_watch_code;
    uint64_t watch_match = 0;
    uint64_t lobby_match = 0;
    std::shared_ptr<Fetch> seen_fetch;
    double next_seen_at = -1e18;
    double watch_started_at = 0;
    double lobby_heard_at = 0;
    double over_since = 0;
    bool watch_live = true;
    bool watch_caught_up = false;
    bool watch_random = false;
    int32_t watchers = 0;
    int32_t watch_restarts = 0;
    zknet::watch::Header watched_header;
    bool watch_lobby_done = false;
    uint32_t frames_seen = 0;
    double frames_seen_at = 0;
    double viewer_made_at = 0;
    double catch_up_started_at = 0;
    uint32_t catch_up_from = 0;
    // At a Rooms 2 room's table: the viewer's done count and when it last
    // moved, and the check of the room's no-progress limit.
    uint32_t progress_frame = 0;
    double progress_at = 0;
    uint32_t room_check_frame = 0;
    double room_check_at = 0;
    std::shared_ptr<Fetch> watch_fetch;
    std::string watch_asked;
    // The snapshot: 0 not asked, 1 asked, 2 downloading, 3 settled, 4 pending.
    int32_t snap_state = 0;
    std::shared_ptr<Fetch> snap_fetch;
    std::shared_ptr<SnapGet> snap_get;
    double snap_asked_at = 0;
    double snap_ask_again_at = 0;
    int32_t snap_wanted_frame = -1;
    bool snap_off = false;
    // The live stream: a WebSocket first, else a streamed HTTPS reply.
    std::shared_ptr<zknet::http::Socket> socket;
    bool socket_off = false;
    double socket_heard_at = 0;
    std::shared_ptr<zknet::watch::Stream> stream;
    double stream_retry_at = 0;
};
