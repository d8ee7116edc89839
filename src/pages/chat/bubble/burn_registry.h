#pragma once

#include <QSet>
#include <QString>

#include "models/message.h"

// The messages whose burn cover the user opened in this run, shared by every bubble. It outlives the
// chat screens, so reopening a chat keeps opened messages open; it is never stored.
class BurnRegistry {
public:
    static bool isTriggered(const Message& message);
    // Reports the reading to the core library once per message and run; later calls do nothing, also
    // when the first report failed (the message stays opened for the rest of the run).
    static void markRead(const Message& message, int ttlSeconds);
    // Opens a burn video's cover without a report: the video view reports after it was watched.
    // Emits a local chatMessageNew with the message so the chat screen rebuilds the row.
    static void revealVideo(const Message& message);

    // Forgets every opened message (tests only).
    static void resetForTest();

private:
    static QSet<QString>& triggered();
};
