#pragma once

#include <QVariant>

#include <functional>

#include "common/global_event.h"
#include "common/subscription.h"

// The one application-wide broadcast bus. emitGlobalEvent returns at once; every listener receives
// the event in a later turn of the event loop, in the order events were added, once per subscription.
// Listeners get only events added after they subscribed; nothing is replayed.
void emitGlobalEvent(GlobalEventType type, QVariant data = {});

// The returned subscription must be kept; the listener stays subscribed for as long as it lives.
[[nodiscard]] Subscription listenGlobalEvents(std::function<void(const GlobalEvent&)> handler);
