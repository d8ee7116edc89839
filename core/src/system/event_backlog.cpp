/*
 * A deque of pending event bodies with a running total of their bytes, trimmed after every
 * insertion.
 */
#include "system/event_backlog.h"

#include <algorithm>

namespace corvane::core {

void EventBacklog::push(Item item) {
    bytes_ += item.body.size();
    items_.push_back(std::move(item));
    trim();
}

void EventBacklog::pushFront(Item item) {
    bytes_ += item.body.size();
    items_.push_front(std::move(item));
    trim();
}

std::optional<EventBacklog::Item> EventBacklog::pop() {
    if (items_.empty()) {
        return std::nullopt;
    }
    Item item = std::move(items_.front());
    bytes_ -= item.body.size();
    items_.pop_front();
    return item;
}

void EventBacklog::repliesFirst() {
    // stable_partition keeps the original order within each group.
    std::stable_partition(items_.begin(), items_.end(), [](const Item& i) { return i.isReply; });
}

void EventBacklog::erase(std::deque<Item>::iterator it) {
    bytes_ -= it->body.size();
    items_.erase(it);
}

void EventBacklog::trim() {
    // The newest item always stays, however large it is.
    while (items_.size() > 1 && (items_.size() > capacity_ || bytes_ > maxBytes_)) {
        auto victim = std::find_if(items_.begin(), items_.end(), [](const Item& i) { return !i.isReply; });
        erase(victim != items_.end() ? victim : items_.begin());
    }
}

}  // namespace corvane::core
