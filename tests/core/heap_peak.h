#pragma once

#include <cstdint>
#include <functional>

namespace corvane::core::testing {

// The most bytes the program's own heap (every operator new of every thread) held at once while
// `run` ran, over what it held when it began: what a reader copied out of SQLite shows here, where
// SQLite's count of its own memory never sees it. Only in the test programs that link heap_peak.cpp,
// which replaces the global operator new and delete to count.
int64_t heapPeakWhile(const std::function<void()>& run);

}  // namespace corvane::core::testing
