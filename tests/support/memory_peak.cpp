// Replaces the global operator new and delete with malloc and free that keep
// a count of the bytes in use and of their peak. Only test programs that
// measure their memory link this file.
#include "support/memory_peak.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Relaxed order is enough for both counters, since no other data is published through them.
std::atomic<std::size_t> in_use{0};
std::atomic<std::size_t> peak{0};

void* counted_alloc(std::size_t n, std::size_t align) {
    // malloc(0) may return null, which would be taken for exhausted memory below.
    if (n == 0) n = 1;
    // An align of 0 takes the malloc path. aligned_alloc gets a size rounded up to a multiple of
    // the alignment: 100 bytes at 64 become 128.
    void* p = align <= alignof(std::max_align_t) ? std::malloc(n) : std::aligned_alloc(align, (n + align - 1) / align * align);
    if (!p) throw std::bad_alloc();
    // Counts the usable size, not n, because counted_free has only the pointer and must subtract
    // the same amount. fetch_add returns the old total, so the size is added again.
    const std::size_t now = in_use.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    std::size_t seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this total is stored or another thread
    // has recorded one at least as high.
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
    return p;
}

void counted_free(void* p) noexcept {
    if (!p) return;
    // The size must be read before the block is freed.
    in_use.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n, 0); }
void* operator new[](std::size_t n) { return counted_alloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// Every delete form ends in counted_free, as free takes blocks from both malloc and aligned_alloc.
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }

namespace rv::harness {

std::size_t heap_in_use() { return in_use.load(std::memory_order_relaxed); }

// The peak is shared by the whole process, so scopes must not overlap: a new one resets the mark
// an earlier one reads.
HeapPeak::HeapPeak() : base_(heap_in_use()) { peak.store(base_, std::memory_order_relaxed); }

std::size_t HeapPeak::growth() const {
    const std::size_t p = peak.load(std::memory_order_relaxed);
    // With a base of 1000 and a peak of 1500 this gives 500; the test keeps the unsigned
    // subtraction from wrapping.
    return p > base_ ? p - base_ : 0;
}

}  // namespace rv::harness
