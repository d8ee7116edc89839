/*
 * Keeps the relay connection state and the time of the last poll round behind one mutex, so each
 * reader gets a consistent copy.
 */
#include "system/connection_state.h"

namespace corvane::core {

bool ConnectionState::update(int status, std::string errMsg, std::string node) {
    std::lock_guard lock(mutex_);
    // The comparison and the replacement share one lock, so of two racing updates to the same new
    // state only one reports a change.
    const bool changed = state_.status != status || state_.errMsg != errMsg || state_.node != node;
    state_ = {status, std::move(errMsg), std::move(node)};
    return changed;
}

ConnectionState::Snapshot ConnectionState::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

nlohmann::json ConnectionState::toEvent() const {
    // Read through snapshot() so all three fields come from a single locked copy.
    const auto s = snapshot();
    return {{"status", s.status}, {"errMsg", s.errMsg}, {"node", s.node}};
}

void ConnectionState::notePollRound(int64_t atMs) {
    std::lock_guard lock(mutex_);
    lastPollRound_ = atMs;
}

std::optional<int64_t> ConnectionState::lastPollRoundMs() const {
    std::lock_guard lock(mutex_);
    return lastPollRound_;
}

}  // namespace corvane::core
