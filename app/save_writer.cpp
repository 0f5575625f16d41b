// The saves' writing thread.
#include "app/save_writer.h"

#include "settings/atomic_save.h"

// Callers put files into a deque, and one background thread takes them out and writes them one at
// a time. A single mutex guards the deque and the flags, and a single condition variable wakes
// both the thread and whoever waits for the queue to drain. A failed write is not tried again; it
// sets a flag that stays until take_failed() clears it.
SaveWriter::SaveWriter(WriteFile write) : write(std::move(write)) {}

SaveWriter::~SaveWriter()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void SaveWriter::queue(std::string target, std::vector<std::uint8_t> bytes)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        files.emplace_back(std::move(target), std::move(bytes));
        if (!thread.joinable())
            thread = std::thread([this] { run(); });
    }
    wake.notify_all();
}

void SaveWriter::finish()
{
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait(lock, [this] { return files.empty() && !writing; });
}

bool SaveWriter::finish_within(std::chrono::milliseconds most)
{
    std::unique_lock<std::mutex> lock(mutex);
    return wake.wait_for(lock, most, [this] { return files.empty() && !writing; });
}

bool SaveWriter::take_failed()
{
    std::lock_guard<std::mutex> lock(mutex);
    const bool was = failed;
    failed = false;
    return was;
}

void SaveWriter::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stop || !files.empty(); });
        // Tests the queue and not `stop`, so that files still waiting at destruction are written
        // first.
        if (files.empty())
            return;  // stopping, with nothing left to write
        auto file = std::move(files.front());
        files.pop_front();
        // The file has left the deque but isn't written yet, so without this flag finish() would
        // return too early.
        writing = true;
        // Writing without the lock lets queue() go on while the disk is slow.
        lock.unlock();
        const bool ok = write(file.first, file.second);
        lock.lock();
        writing = false;
        if (!ok)
            failed = true;
        wake.notify_all();
    }
}

bool write_save_file(const std::string& target, const std::vector<std::uint8_t>& bytes)
{
    return save_file_atomically(target, bytes.data(), bytes.size());
}
