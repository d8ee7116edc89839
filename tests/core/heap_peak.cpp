/*
 * Replaces the global operator new and delete so that every heap block any thread takes is
 * counted. Each block is taken from malloc with its size stored in a header in front, and an
 * atomic live count rises on allocation and falls on release. A peak is raised by compare-exchange
 * whenever the live count passes it. heapPeakWhile sets the peak back to the live count at its
 * start, runs the callback, and reports how far the peak climbed above that start.
 */
#include "heap_peak.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};

// Each block carries its size in front, so a delete without one knows what it frees; the header keeps
// the alignment operator new promises.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted(std::size_t n) {
    void* block = std::malloc(n + kHeader);
    if (block == nullptr) {
        return nullptr;
    }
    *static_cast<std::size_t*>(block) = n;
    // The live count after this block is added, worked out from fetch_add's old value plus n, so
    // that another thread's add made in between cannot change it.
    const int64_t live = liveBytes.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
    int64_t peak = peakBytes.load();
    // On failure compare_exchange_weak reloads peak, so the loop ends as soon as some thread has
    // stored a peak at least as high; e.g. live 100 against peak 80 stores 100, while live 90
    // against peak 120 stores nothing.
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void* countedOrThrow(std::size_t n) {
    void* p = counted(n);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// Reads the size from the header that counted wrote, so a delete without a size still takes off
// the right amount; deleting null changes no count.
void release(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    char* block = static_cast<char*>(p) - kHeader;
    liveBytes.fetch_sub(static_cast<int64_t>(*reinterpret_cast<std::size_t*>(block)));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t n) {
    return countedOrThrow(n);
}
void* operator new[](std::size_t n) {
    return countedOrThrow(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return counted(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return counted(n);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
// The size the caller passes is ignored in favour of the header.
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}

namespace corvane::core::testing {

int64_t heapPeakWhile(const std::function<void()>& run) {
    const int64_t before = liveBytes.load();
    // Because the peak starts at the live count, the result is never negative, and a run that only
    // frees memory reports 0.
    peakBytes.store(before);
    run();
    return peakBytes.load() - before;
}

}  // namespace corvane::core::testing
