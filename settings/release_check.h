// The daily release check: one question to the release service on a worker
// thread, its answer read into "a newer release is out" or not, and what the
// main thread keeps of it in the settings. Nothing is ever downloaded.
#pragma once

#include "platform/http/http.h"
#include "settings/settings.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace update_check {

// Answers and test files beyond this are refused.
inline constexpr std::size_t kMaxAnswer = 1048576;

// The release service's API address for this build ("https://host"); empty
// when the build names none, and the check then has nowhere to ask.
std::string service_address();

// One GET, or one file read for a "file://" URL or a plain path.
zknet::http::Reply get(const std::string& url, const std::string& user_agent, const std::atomic<bool>& stop);

// outcome: 0 a newer release is out, 1 up to date (or nothing to say), 2 failed.
struct Result {
    int outcome = 2;
    std::string tag;
    std::string url;
    std::string message;  // one line for the log
};

// What a reply says to a build of `own_version`, about releases of `repo`.
Result read_answer(const zknet::http::Reply& reply, const std::string& own_version, const std::string& repo);

class checker {
public:
    struct state {
        std::mutex lock;  // guards outcome, tag, url and message
        std::atomic<bool> done{false};
        std::atomic<bool> stop{false};
        int outcome = 2;
        std::string tag, url, message;
    };

    checker();
    // Waits at most 150 x 10 ms for the worker, then joins or detaches it.
    ~checker();
    checker(const checker&) = delete;
    checker& operator=(const checker&) = delete;

    // Starts the worker; only the first call of a run does anything.
    void start(const std::string& url, const std::string& user_agent, const std::string& own_version,
               const std::string& repo);
    bool started() const { return worker.joinable(); }
    bool done() const { return shared->done.load(); }
    // The result, once: true the first time it is asked for after the
    // worker stored it.
    bool take(Result& out);

private:
    std::shared_ptr<state> shared;
    std::thread worker;
    bool taken = false;
};

// What start-up knows when it decides whether to ask.
struct StartFacts {
    std::optional<std::string> test_url;  // ZK4_UPDATE_URL
    bool test_mode = false;               // ZK4PLAY_HIDDEN set, or --fields other than 0
    std::int64_t now = 0;                 // seconds since 1970
    std::string version;                  // this build's
    std::string service;                  // service_address()
};

struct StartDecision {
    bool ask = false;
    std::string url;
    std::string user_agent;
    std::string log;  // the line to print, with its line end; may be empty
};

// Decides and, when it asks, moves update_checked to now (the caller marks
// the settings for saving when `ask` is set).
StartDecision decide_start(Settings& settings, const StartFacts& facts);

// Takes a finished result into the settings and logs it; true when the
// settings changed.
bool take_result(checker& check, Settings& settings);

// Whether the pause menu may offer update_tag (and the note may tell of it):
// `online_busy` is an online activity or room, `online_board` the shell's
// flag for a board running an online match's game state.
bool newer_offered(const Settings& settings, const std::string& own_version, bool online_busy, bool online_board);

// The note during the first 30 s after start, while the tag is untold.
bool note_pending(const Settings& settings, std::uint64_t started_ms, std::uint64_t now_ms);
// After the note was shown: remembers the tag as told and logs it.
void note_said(Settings& settings);

// Opens a release page of this program in the browser: only addresses that
// pass release_page_ok, handed over as one argument, never through a shell.
bool open_release_page(const std::string& url);

} // namespace update_check
