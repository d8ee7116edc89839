/*
 * Fetches the configuration through the service host's "http.appConfig" call and, when this
 * installation must upgrade, shows the upgrade dialog. checkForceUpgrade awaits fetch, tests
 * mustUpgrade against the host's app version, and shows the dialog only if the context widget
 * still exists after the wait.
 */
#include "services/app_config_service.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>
#include <exception>

#include "services/service_host.h"
#include "services/service_texts.h"
#include "services/upgrade_dialog.h"

Q_LOGGING_CATEGORY(lcAppConfig, "corvane.config")

QCoro::Task<std::optional<AppConfig>> AppConfigService::fetch() {
    const CoreReply reply =
        co_await ServiceHost::instance().call(QStringLiteral("http.appConfig"), QString(), 10);
    // Any reply whose data is not a JSON object gives none.
    if (!reply.data.isObject()) {
        co_return std::nullopt;
    }
    // fromJson throws on a wrong key type; the error is caught and logged, so a bad configuration
    // blocks nobody.
    try {
        co_return AppConfig::fromJson(reply.data.toObject());
    } catch (const std::exception& e) {
        qCDebug(lcAppConfig) << "configuration not read:" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<bool> AppConfigService::checkForceUpgrade(QWidget* context) {
    QPointer<QWidget> guard(context);
    const std::optional<AppConfig> config = co_await fetch();
    // The widget is checked after the await, since the wait may have destroyed the context the
    // dialog needs.
    if (!config || !config->mustUpgrade(ServiceHost::instance().appVersion()) || !guard) {
        co_return false;
    }
    showUpgradeDialog(guard, config->latestVersion, config->downloadUrl);
    co_return true;
}

void AppConfigService::showUpgradeDialog(QWidget* context, const QString& latestVersion,
                                         const QString& downloadUrl) {
    // The callback passed here exits the event loop with code 0.
    UpgradeDialog::show(context, {ServiceTexts::newVersionAvailable(latestVersion),
                                  latestVersion,
                                  downloadUrl,
                                  [] { QCoreApplication::exit(0); },
                                  {}});
}
