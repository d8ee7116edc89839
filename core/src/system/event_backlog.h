#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace corvane::core {

// Events waiting to be written to the client, in the order they were produced. Bounded in count and
// in bytes: when full, the oldest ordinary event is dropped before any reply of an asynchronous call,
// since a lost reply leaves a caller waiting for its time-out.
class EventBacklog {
public:
    struct Item {
        std::string body;  // "name:payload"
        bool isReply = false;
    };

    explicit EventBacklog(size_t capacity, size_t maxBytes = 64u << 20)
        : capacity_(capacity), maxBytes_(maxBytes) {}

    void push(Item item);
    // Puts back an item whose write failed, ahead of everything else.
    void pushFront(Item item);
    std::optional<Item> pop();
    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }
    // A newly connected client gets the waiting replies first, then the other events, each in order.
    void repliesFirst();

private:
    void trim();

    void erase(std::deque<Item>::iterator it);

    size_t capacity_;
    size_t maxBytes_;
    size_t bytes_ = 0;
    std::deque<Item> items_;
};

}  // namespace corvane::core
