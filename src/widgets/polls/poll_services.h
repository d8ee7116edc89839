#pragma once

#include <QString>
#include <functional>

class QWidget;

// What the poll views reach beyond the core library: the wall clock (open, expired) and the screens
// of other parts of the client. Each entry has a working default; the poll screens install the
// detail and user openers at start-up, tests replace single entries.
struct PollServices {
    // Milliseconds since the epoch now.
    std::function<qint64()> nowMs;
    // Opens a poll's details; nothing while the client has no such screen.
    std::function<void(QWidget* context, const QString& senderId, const QString& pollId)> openDetail;
    // Opens a user's details with the name the opener shows.
    std::function<void(QWidget* context, const QString& userId, const QString& name)> openUser;

    static PollServices& current();
    static PollServices defaults();
};

// The text a refused poll request shows: the core's message, else the catalogue's failure with the code.
QString pollFailureText(int code, const QString& message);
