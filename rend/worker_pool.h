// A small pool of persistent threads that the scene builder spreads index ranges over.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvex2::rend {

// Each building thread has its own pool (thread_pool()), so two builders never
// share one. The calling thread works along with the pool's threads.
class Pool {
public:
    using Job = std::function<void(unsigned long long, unsigned long long)>;

    Pool() = default;
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Runs job over every chunk of [0, items) on the caller and at least
    // threads - 1 pool threads; returns when all chunks are done. chunks 0
    // asks for the default split. Must not be called from inside a job.
    void run(int threads, unsigned long long items, const Job& job, int chunks = 0);

    // Chunk i (from 1) of n covers [items (i-1) / n, items i / n).
    static void chunk_range(uint64_t items, int chunks, int i, uint64_t& begin, uint64_t& end);
    static int default_chunks(int threads, uint64_t items);

    size_t worker_count() const;

private:
    void work();
    // Takes chunks under the lock until none is left; runs each outside it.
    void take_chunks(std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> workers;
    mutable std::mutex mutex;
    std::condition_variable start;
    std::condition_variable done;
    const Job* job = nullptr;
    uint64_t items = 0;
    int chunks = 0;
    int next = 0;
    int remaining = 0;
    uint64_t generation = 0;
    uint32_t fp_mode = 0;
    bool stop = false;
};

// This thread's pool, made at its first use and ended with the thread.
Pool& thread_pool();

} // namespace orvex2::rend
