// Thread priorities.
#include "platform/sdl/sdl3.h"

#include <cerrno>
#include <cstring>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace sdl3 {

bool set_current_thread_priority(SDL_ThreadPriority priority)
{
#ifdef __linux__
    // On Linux a nice value set with the thread's id is that thread's alone.
    if (priority == SDL_THREAD_PRIORITY_LOW || priority == SDL_THREAD_PRIORITY_NORMAL) {
        const int nice = priority == SDL_THREAD_PRIORITY_LOW ? 2 : 0;
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice) != 0) {
            SDL_SetError("setpriority: %s", std::strerror(errno));
            return false;
        }
        return true;
    }
#endif
    return SDL_SetThreadPriority(priority) == 0;
}

} // namespace sdl3
