// The emulation gate's handshakes and the frame records' pool.
#include "app/emu_gate.h"

#include <algorithm>

// Passes frame records and permission to run fields between threads. Records are reused through a
// free list; grants raise the field count, which a hold or lead limit cuts back. Stopping and
// pausing set flags under the mutex and wake every waiter.
FrameQueue::~FrameQueue()
{
    for (QueuedFrame* f : waiting)
        delete f;
    for (QueuedFrame* f : free_list)
        delete f;
}

QueuedFrame* FrameQueue::take_record()
{
    if (free_list.empty())
        return new QueuedFrame();
    QueuedFrame* f = free_list.back();
    free_list.pop_back();
    return f;
}

void EmuGate::stop()
{
    std::lock_guard<std::mutex> lock(mutex);
    quit = true;
    wake.notify_all();
}

void EmuGate::wait_emulation_paused()
{
    std::unique_lock<std::mutex> lock(mutex);
    pause_request = true;
    wake.notify_all();
    // Quit also ends the wait, so the caller can't hang on an emulation that is stopping.
    wake.wait(lock, [&] { return paused || quit; });
}

void EmuGate::grant(int fields_due, bool held)
{
    // Holding withdraws unused grants: 12 granted with field 10 published becomes 10.
    if (held)
        fields_granted = std::min(fields_granted, published_field.load());
    else
        fields_granted += fields_due;
}

void EmuGate::grant_ran(int fields_ran)
{
    fields_granted += fields_ran;
    catching_up = false;
}

void EmuGate::limit_lead(int most)
{
    fields_granted = std::min(fields_granted, published_field.load() + most);
}

void EmuGate::field_starts(int normal)
{
    if (fields_granted - fields_run > normal)
        catching_up = true;
}

void EmuGate::field_ended()
{
    if (fields_run >= fields_granted)
        catching_up = false;
}

void EmuGate::end_pause()
{
    std::lock_guard<std::mutex> lock(mutex);
    pause_request = false;
    wake.notify_all();
}
