// Transparent huge pages for large working buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace rv {

// Asks for transparent huge pages behind a large container's fresh storage
// (before it is first written): with small pages, a buffer read at random
// misses the TLB on nearly every read, and a large one filled once costs a
// page fault every 4 KB. Storage under 8 MB is left as it is.
template <class Contiguous>
void advise_huge_pages([[maybe_unused]] Contiguous& buffer) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = 2u << 20;
    const std::size_t bytes = buffer.capacity() * sizeof(*buffer.data());
    if (bytes < 4 * huge) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(huge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace rv
