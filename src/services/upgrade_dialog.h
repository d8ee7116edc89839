#pragma once

#include <QString>
#include <functional>

class QWidget;

// The forced-upgrade dialog's content: the standard dialog with Exit and, when there is a download
// address, Update Now. Update Now opens the address and leaves the dialog where it is.
class UpgradeDialog {
public:
    static QWidget* build(const QString& latestVersion, const QString& downloadUrl,
                          std::function<void()> onExit);
};
