#pragma once

#include <QString>
#include <functional>

class QWidget;

// The one forced-upgrade dialog, for the configuration check at start-up and the core library's own
// demand on the home screen: the standard dialog with Exit and, when there is a download address,
// Update Now. It cannot be dismissed, and Update Now opens the address and leaves it where it is; an
// address that is not https is never opened, and the press says it failed.
class UpgradeDialog {
public:
    struct Spec {
        QString title;
        QString latestVersion;
        QString downloadUrl;
        std::function<void()> onExit;
        // Opens the download address, which is an https address; the system's opener unless given.
        std::function<void(const QString& address)> openLink;
    };

    static QWidget* build(const Spec& spec);
    // Shows the dialog on `context`'s window, not waited for; it stays until the process ends.
    static void show(QWidget* context, const Spec& spec);
};
