#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "common/global_event.h"

// Turns one received frame body ("name:payload") into an application event. Bodies are read as
// UTF-8 with malformed sequences replaced. Bodies that cannot become an event are logged and dropped.
class EventDispatcher {
public:
    // The event the body stands for, or nullopt when it is dropped.
    static std::optional<GlobalEvent> parse(const QByteArray& body);
    // parse, then deliver.
    static void dispatch(const QByteArray& body);
    // Adds the event read from `body` to the bus (nothing when it was dropped).
    static void deliver(const QByteArray& body, std::optional<GlobalEvent> event);
};
