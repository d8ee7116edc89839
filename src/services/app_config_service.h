#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "services/app_config.h"

class QWidget;

// Fetches the maker's configuration and, when this installation must upgrade, blocks it behind a
// dialog that offers only to quit or to open the download page.
class AppConfigService {
public:
    // None on a failed call, a reply without data or a configuration that cannot be read, so a
    // missing configuration never blocks the user.
    static QCoro::Task<std::optional<AppConfig>> fetch();

    // True when the upgrade dialog was shown (it is not waited for).
    static QCoro::Task<bool> checkForceUpgrade(QWidget* context);

    static void showUpgradeDialog(QWidget* context, const QString& latestVersion, const QString& downloadUrl);
};
