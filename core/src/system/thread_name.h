#pragma once

#include <pthread.h>

namespace corvane::core {

// Names the calling thread (at most 15 characters), so that a look at the process's threads tells
// the library's own work from its host's: profilers, top -H and the idle measurements read it.
inline void nameThisThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

}  // namespace corvane::core
