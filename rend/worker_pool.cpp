// The builder's worker pool: contiguous chunks handed out under one mutex.
#include "rend/worker_pool.h"

#include "rend/fp_env.h"

#include <algorithm>
#include <cassert>

namespace orvex2::rend {

// Sets stop under the mutex, so a worker between its loop test and its wait can't miss the
// wake-up. Joining must follow, because destroying a joinable std::thread ends the process.
Pool::~Pool()
{
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    start.notify_all();
    for (auto& t : workers)
        t.join();
}

void Pool::chunk_range(uint64_t items, int chunks, int i, uint64_t& begin, uint64_t& end)
{
    // 128-bit products so that no item count can wrap the split.
    using u128 = unsigned __int128;
    // Neighbouring chunks share their boundary formula, so no item is lost or doubled: 10 items in
    // 3 chunks give 0-3, 3-6 and 6-10.
    begin = uint64_t(u128(items) * unsigned(i - 1) / unsigned(chunks));
    end = uint64_t(u128(items) * unsigned(i) / unsigned(chunks));
}

int Pool::default_chunks(int threads, uint64_t items)
{
    // About 512 items a chunk, at least one and at most four per thread.
    uint64_t t = uint64_t(threads);
    // With 4 threads, 10000 items ask for 19 chunks and are held to 16; 100 items still give 4.
    return int(std::min(4 * t, std::max(t, items / 512)));
}

size_t Pool::worker_count() const
{
    return workers.size();
}

void Pool::run(int threads, unsigned long long n, const Job& job_, int chunks_)
{
    assert(chunks_ >= 0);
    threads = std::max(threads, 1);
    while (workers.size() + 1 < size_t(threads))
        workers.emplace_back([this] { work(); });
    std::unique_lock lock(mutex);
    next = 0;
    job = &job_;
    items = n;
    generation++;
    fp_mode = current_fp_mode();
    chunks = chunks_ != 0 ? chunks_ : default_chunks(threads, n);
    remaining = chunks;
    lock.unlock();
    start.notify_all();
    lock.lock();
    take_chunks(lock);
    // Waits on remaining, not next: the last chunk may be handed out while others still run, and
    // they use the caller's job object.
    done.wait(lock, [this] { return remaining == 0; });
    job = nullptr;
}

void Pool::take_chunks(std::unique_lock<std::mutex>& lock)
{
    while (next < chunks) {
        int i = ++next;
        const Job* j = job;
        uint32_t mode = fp_mode;
        uint64_t begin, end;
        chunk_range(items, chunks, i, begin, end);
        lock.unlock();
        adopt_fp_mode(mode);
        (*j)(begin, end);
        lock.lock();
        if (--remaining == 0)
            done.notify_all();
    }
}

void Pool::work()
{
    std::unique_lock lock(mutex);
    // Starts level with a new pool's generation, so a worker that first gets the lock after run()
    // has published finds a newer number and works without needing the notify.
    uint64_t seen = 0;
    while (!stop) {
        if (generation == seen) {
            start.wait(lock);
            continue;
        }
        uint64_t g = generation;
        take_chunks(lock);
        seen = g;
    }
}

Pool& thread_pool()
{
    thread_local Pool pool;
    return pool;
}

} // namespace orvex2::rend
