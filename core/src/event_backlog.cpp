/*
 * A capacity-bounded queue that protects replies: each push or pushFront is followed by trim, and
 * repliesFirst reorders so replies are popped before other items.
 */
#include "event_backlog.h"

#include <algorithm>

namespace corvane::core {

void EventBacklog::push(Item item) {
    items_.push_back(std::move(item));
    trim();
}

void EventBacklog::pushFront(Item item) {
    items_.push_front(std::move(item));
    trim();
}

std::optional<EventBacklog::Item> EventBacklog::pop() {
    if (items_.empty()) {
        return std::nullopt;
    }
    Item item = std::move(items_.front());
    items_.pop_front();
    return item;
}

void EventBacklog::repliesFirst() {
    std::stable_partition(items_.begin(), items_.end(), [](const Item& i) { return i.isReply; });
}

void EventBacklog::trim() {
    while (items_.size() > capacity_) {
        auto victim = std::find_if(items_.begin(), items_.end(), [](const Item& i) { return !i.isReply; });
        // The oldest non-reply is dropped first; only when every item is a reply does the front
        // item go.
        items_.erase(victim != items_.end() ? victim : items_.begin());
    }
}

}  // namespace corvane::core
