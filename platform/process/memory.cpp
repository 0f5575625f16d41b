#include "platform/process/memory.h"

#include <sys/mman.h>

namespace proc {

std::vector<std::uint8_t> large_buffer(std::size_t n, std::uint8_t fill, std::size_t capacity)
{
    std::vector<std::uint8_t> v;
    capacity = capacity > n ? capacity : n;
    v.reserve(capacity);
#ifdef MADV_HUGEPAGE
    // Only whole large pages inside the buffer can be given; the rest stays
    // in small pages. Advice the system doesn't take changes nothing.
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(v.data());
    const std::uintptr_t first = (start + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t end = (start + capacity) & ~(kLarge - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
    v.resize(n, fill);
    return v;
}

} // namespace proc
