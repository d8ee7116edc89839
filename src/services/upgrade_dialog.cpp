#include "services/upgrade_dialog.h"

#include <QLoggingCategory>
#include <QPushButton>

#include "services/external_link.h"
#include "services/service_texts.h"
#include "ui/alert_dialog.h"

Q_LOGGING_CATEGORY(lcUpgrade, "corvane.config")

QWidget* UpgradeDialog::build(const QString& latestVersion, const QString& downloadUrl,
                              std::function<void()> onExit) {
    AlertDialog::Spec spec;
    spec.title = ServiceTexts::newVersionAvailable(latestVersion);
    spec.body = ServiceTexts::forceUpdateMessage(latestVersion);
    spec.dismissible = false;
    spec.actions.append(
        DialogAction{ServiceTexts::exitLabel(), {}, Button::Kind::Text, QStringLiteral("upgradeExit")});
    if (!downloadUrl.isEmpty()) {
        spec.actions.append(DialogAction{
            ServiceTexts::updateNow(), {}, Button::Kind::Raised, QStringLiteral("upgradeUpdateNow")});
    }
    QWidget* content = AlertDialog::build(spec);
    content->setObjectName(QStringLiteral("upgradeDialog"));

    // The standard actions close the dialog; these two must not, so they get their own handlers.
    auto* exit = content->findChild<QPushButton*>(QStringLiteral("upgradeExit"));
    QObject::disconnect(exit, &QPushButton::clicked, nullptr, nullptr);
    QObject::connect(exit, &QPushButton::clicked, content, [onExit] { onExit(); });
    if (auto* update = content->findChild<QPushButton*>(QStringLiteral("upgradeUpdateNow"))) {
        QObject::disconnect(update, &QPushButton::clicked, nullptr, nullptr);
        QObject::connect(update, &QPushButton::clicked, content, [downloadUrl] {
            if (!openHttpsLink(downloadUrl)) {
                qCWarning(lcUpgrade) << "the download address is not an https address; not opened";
            }
        });
    }
    return content;
}
