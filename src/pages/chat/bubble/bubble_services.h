#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

#include "models/message.h"
#include "widgets/media/media_paths.h"

class QWidget;

// What the bubble reaches beyond the core library: the clock, files, the browser, and the screens of
// other parts of the client. Each entry has a working default; tests replace single entries.
struct BubbleServices {
    // The local time now (the bubble times, the recall and edit rules, the burn marks).
    std::function<QDateTime()> now;
    // Whether the core library's copy of a file id exists.
    std::function<bool(const QString& fileId)> fileExists;
    // Opens a web address in the browser; the bubble only ever passes http and https addresses.
    std::function<bool(const QUrl& url)> openUrl;
    // Opens a page on the nearest navigator or in the right panel (ownership taken).
    std::function<void(QWidget* context, QWidget* page)> pushPage;
    // The user details screen; nothing while the client has none.
    std::function<void(QWidget* context, const QString& userId, const QString& name)> openUserDetail;
    // The forward screen with these messages; nothing while the client has none.
    std::function<void(QWidget* context, const QList<Message>& messages)> openForward;
    // Saves a message's file into Downloads (the asset service).
    std::function<void(QWidget* context, const QString& extension, const QString& fileId,
                       const std::optional<QString>& fileName)>
        saveToDownloads;
    // How long a tap waits for a second one, and how long a press is held to open the menu.
    int doubleClickIntervalMs = 400;
    int longPressMs = 500;

    static BubbleServices& current();
    static BubbleServices defaults();
};
