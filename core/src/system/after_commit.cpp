#include "system/after_commit.h"

#include <exception>
#include <string>

#include "base/log.h"

namespace corvane::core {

namespace {
thread_local AfterCommit* current = nullptr;
}

AfterCommit::AfterCommit() : outer_(current) {
    current = this;
}

AfterCommit::~AfterCommit() {
    current = outer_;
}

void AfterCommit::run() {
    // Work queued while running (an event pushed by a receipt) is done at once, not queued again.
    current = outer_;
    auto work = std::move(work_);
    work_.clear();
    for (auto& piece : work) {
        try {
            piece();
        } catch (const std::exception& e) {
            logDebug("store", "work after a commit failed", e.what());
        }
    }
    current = this;
}

bool AfterCommit::active() {
    return current != nullptr;
}

void AfterCommit::later(std::function<void()> work) {
    if (current == nullptr) {
        work();
        return;
    }
    current->work_.push_back(std::move(work));
}

}  // namespace corvane::core
