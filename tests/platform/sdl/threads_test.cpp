// Thread priorities: low is a small step down, not the bottom of the scale.
#include "platform/sdl/sdl3.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace {

int own_nice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }

TEST(ThreadPriority, LowIsOneSmallStepDownAndOnlyForTheCallingThread)
{
    const int before = own_nice();
    int low = 0, normal = 0;
    bool raised = false;
    std::thread worker([&] {
        ASSERT_TRUE(sdl3::set_current_thread_priority(SDL_THREAD_PRIORITY_LOW)) << SDL_GetError();
        low = own_nice();
        // Raising it again needs a right the tests may not have.
        raised = sdl3::set_current_thread_priority(SDL_THREAD_PRIORITY_NORMAL);
        normal = own_nice();
    });
    worker.join();
    EXPECT_EQ(low, 2);
    EXPECT_EQ(normal, raised ? 0 : 2);
    EXPECT_EQ(own_nice(), before);
}

} // namespace
