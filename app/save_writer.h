// The game's saves written off the main loop: on a busy disk a save's sync
// can take a good part of a second, and a main loop that waits for it grants
// no fields meanwhile, which empties the sound queue (a gap) and brings the
// pictures in a burst afterwards.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class SaveWriter {
public:
    // Writes whole files; the shell's is save_file_atomically, tests give their own.
    using WriteFile = std::function<bool(const std::string& target, const std::vector<std::uint8_t>& bytes)>;

    explicit SaveWriter(WriteFile write);
    // Writes what is still queued, then ends the thread.
    ~SaveWriter();
    SaveWriter(const SaveWriter&) = delete;
    SaveWriter& operator=(const SaveWriter&) = delete;

    // Queues a copy of the bytes for `target`; files are written in the
    // order they were queued. The thread starts with the first file.
    void queue(std::string target, std::vector<std::uint8_t> bytes);
    // Waits until every file queued so far is written, so that a write made
    // on the caller's thread afterwards is never overtaken by an older one.
    void finish();
    // The same for at most `most`; false when a write was still going on
    // (a hung disk must not keep the quit waiting).
    bool finish_within(std::chrono::milliseconds most);
    // True once after one or more writes failed (each failure logs its own line).
    bool take_failed();

private:
    void run();

    WriteFile write;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<std::string, std::vector<std::uint8_t>>> files;  // guarded
    bool writing = false;                                               // guarded
    bool failed = false;                                                // guarded
    bool stop = false;                                                  // guarded
    std::thread thread;
};

// The shell's writer of a save: save_file_atomically.
bool write_save_file(const std::string& target, const std::vector<std::uint8_t>& bytes);
