/*
 * Runs posted tasks on a fixed set of threads that share one mutex-guarded queue. post() appends
 * under the lock and wakes one thread, and each thread's run() loop takes tasks from the front in
 * posting order. The destructor sets stopping_ and wakes every thread; the threads drain the queue
 * before returning, and then it joins them.
 */
#include "system/worker_pool.h"

#include "base/log.h"
#include "system/thread_name.h"

namespace corvane::core {

WorkerPool::WorkerPool(size_t threads) {
    threads_.reserve(threads);
    for (size_t i = 0; i < threads; ++i) {
        // Each thread captures this, so the pool must outlive its threads; the destructor's join
        // keeps that true.
        threads_.emplace_back([this] {
            nameThisThread("cv-worker");
            run();
        });
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) {
        t.join();
    }
}

void WorkerPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            // A thread returns only once stopping is set and the queue is empty, so queued tasks
            // still run after destruction starts.
            if (tasks_.empty()) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The task runs outside the lock so other threads can take tasks meanwhile; with several
        // threads, tasks start in order but may finish out of order.
        try {
            task();
        } catch (...) {
            logDebug("worker", "task failed with an exception");
        }
    }
}

}  // namespace corvane::core
