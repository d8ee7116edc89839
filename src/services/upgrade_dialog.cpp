/*
 * Builds and shows the forced-upgrade dialog on top of the standard alert dialog. `build` fills an
 * alert spec that cannot be dismissed, with Exit and, only for a non-empty download address,
 * Update Now. It then finds those buttons by object name and replaces their click connections with
 * its own handlers. `show` builds the widget first and hands it to a detached coroutine that shows
 * it modally on the context's window.
 */
#include "services/upgrade_dialog.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>

#include "services/detached.h"
#include "services/external_link.h"
#include "services/service_host.h"
#include "services/service_texts.h"
#include "ui/alert_dialog.h"
#include "ui/modal_dialog.h"

Q_LOGGING_CATEGORY(lcUpgrade, "corvane.config")

QWidget* UpgradeDialog::build(const Spec& spec) {
    AlertDialog::Spec dialog;
    dialog.title = spec.title;
    dialog.body = ServiceTexts::forceUpdateMessage(spec.latestVersion);
    dialog.dismissible = false;
    dialog.actions.append(
        DialogAction{ServiceTexts::exitLabel(), {}, Button::Kind::Text, QStringLiteral("upgradeExit")});
    if (!spec.downloadUrl.isEmpty()) {
        dialog.actions.append(DialogAction{
            ServiceTexts::updateNow(), {}, Button::Kind::Raised, QStringLiteral("upgradeUpdateNow")});
    }
    QWidget* content = AlertDialog::build(dialog);
    content->setObjectName(QStringLiteral("upgradeDialog"));

    // The standard actions close the dialog; these two must not, so they get their own handlers.
    auto* exit = content->findChild<QPushButton*>(QStringLiteral("upgradeExit"));
    // Removes every receiver of this button's click, the alert's own closing handler included;
    // Exit then only calls `onExit`, and when that is unset the press does nothing.
    QObject::disconnect(exit, &QPushButton::clicked, nullptr, nullptr);
    QObject::connect(exit, &QPushButton::clicked, content, [onExit = spec.onExit] {
        if (onExit) {
            onExit();
        }
    });
    // The button exists only when the spec had a download address, so this lookup may find
    // nothing.
    if (auto* update = content->findChild<QPushButton*>(QStringLiteral("upgradeUpdateNow"))) {
        QObject::disconnect(update, &QPushButton::clicked, nullptr, nullptr);
        // With `content` as the context object, the handler is dropped together with the widget,
        // so the captured pointer is only used while the widget lives.
        QObject::connect(update, &QPushButton::clicked, content,
                         [content, url = spec.downloadUrl, open = spec.openLink] {
                             // The address comes from the network: only a secure web address is opened,
                             // and a press that opens nothing says so.
                             bool opened = false;
                             if (isHttpsLink(url)) {
                                 // A given opener is taken as succeeding; the system opener
                                 // reports its own result.
                                 if (open) {
                                     open(url);
                                     opened = true;
                                 } else {
                                     opened = openHttpsLink(url);
                                 }
                             } else {
                                 qCWarning(lcUpgrade) << "the download address is not an https address";
                             }
                             if (!opened) {
                                 ServiceHost::instance().showError(
                                     content, ServiceTexts::operationFailed(ServiceTexts::updateNow()));
                             }
                         });
    }
    return content;
}

void UpgradeDialog::show(QWidget* context, const Spec& spec) {
    QWidget* content = build(spec);
    // Not dismissable and never closed by its actions, so it stays until the process ends.
    runDetached(
        [](QPointer<QWidget> ctx, QWidget* c) -> QCoro::Task<void> {
            // If the context widget was destroyed before this runs, the built widget has no owner
            // and is deleted here.
            if (!ctx) {
                delete c;
                co_return;
            }
            co_await ModalDialog::show(ctx, c, false);
        }(QPointer<QWidget>(context), content),
        "upgrade dialog");
}
