#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvane::core {

class Context;

// Burns messages whose countdown is over, a few times a second while any countdown runs, for
// whichever account is open; with none running it sleeps until the next call or envelope wakes it,
// so an idle client does not read its messages ten times a second. It starts at the first use of
// the messaging area and ends with the registries that own it.
class BurnTimer {
public:
    explicit BurnTimer(std::chrono::milliseconds interval = std::chrono::milliseconds(100));
    ~BurnTimer();
    BurnTimer(const BurnTimer&) = delete;
    BurnTimer& operator=(const BurnTimer&) = delete;

    // Starts the timer on this context once; later calls only wake it.
    void watch(Context& context);

private:
    void run();

    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Context* context_ = nullptr;
    bool stopping_ = false;
    bool kicked_ = false;
    std::thread thread_;
};

}  // namespace corvane::core
