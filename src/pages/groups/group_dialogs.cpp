/*
 * Two modal helpers for the group screens. chooseSlowMode() lists the slow-mode choices as tiles
 * and returns the picked number of seconds, or nothing if the dialog is dismissed. confirmAndRun()
 * shows a confirmation whose action button runs the caller's request inside the dialog. The dialog
 * stays open after a refusal to show the error, and closes with true after a success. A shared
 * slot records the running call, so dismissing the dialog mid-call still waits for that call's
 * outcome.
 */
#include "pages/groups/group_dialogs.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QVBoxLayout>

#include <memory>
#include <optional>

#include <qcoro/qcorofuture.h>

#include "l10n/current_localizations.h"
#include "pages/groups/group_role_rules.h"
#include "pages/shell/screen_parts.h"
#include "services/detached.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/alert_dialog.h"
#include "ui/list_tile.h"
#include "ui/modal_dialog.h"
#include "ui/modal_route.h"
#include "ui/styled_label.h"

namespace GroupDialogs {

QCoro::Task<std::optional<int>> chooseSlowMode(QWidget* context) {
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("slowModeDialog"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 20, 0, 12);
    column->setSpacing(0);
    auto* title = new StyledLabel(
        l10n().slowMode(), [](const ThemeTokens& t) { return t.dialog.title; }, box);
    title->setContentsMargins(24, 0, 24, 8);
    column->addWidget(title);
    for (const auto& choice : GroupSettingsTexts::slowModeChoices()) {
        auto* tile = new ListTile(choice.label, QString(), box);
        tile->setObjectName(QStringLiteral("slowMode%1").arg(choice.seconds));
        const int seconds = choice.seconds;
        // Each tile closes the route with its own value; seconds is copied into the lambda because
        // choice refers to a loop element.
        QObject::connect(tile, &ListTile::tapped, box, [box, seconds] {
            if (ModalRoute* route = ModalRoute::of(box)) {
                route->close(seconds);
            }
        });
        column->addWidget(tile);
    }
    const QVariant chosen = co_await ModalDialog::show(context, box);
    // An invalid result means the dialog closed without a tile; any tile's value is kept, even
    // zero, because validity rather than the number tells the cases apart.
    if (!chosen.isValid()) {
        co_return std::nullopt;
    }
    co_return chosen.toInt();
}

QCoro::Task<bool> confirmAndRun(QWidget* context, Confirm spec) {
    AlertDialog::Spec alert;
    alert.title = spec.title;
    alert.body = spec.body;
    // Both buttons are found below by these object names, so the names must match.
    alert.actions = {
        {l10n().cancel(), false, Button::Kind::Text, QStringLiteral("confirmCancel")},
        {spec.confirmLabel, true, spec.destructive ? Button::Kind::Destructive : Button::Kind::Raised,
         QStringLiteral("confirmAction")},
    };
    QWidget* box = AlertDialog::build(alert);
    auto* confirm = box->findChild<Button*>(QStringLiteral("confirmAction"));
    auto* cancel = box->findChild<Button*>(QStringLiteral("confirmCancel"));
    // The confirming button runs the call instead of closing the dialog.
    QObject::disconnect(confirm, &QPushButton::clicked, box, nullptr);
    QPointer<QWidget> guard(box);
    QPointer<QWidget> opener(context);
    auto run = spec.run;
    // The call in flight, if any: the dialog may be dismissed while it runs, and its outcome is then
    // awaited here, so a call that was sent is always told and acted on.
    auto flight = std::make_shared<std::optional<QFuture<RespStatus>>>();
    QObject::connect(confirm, &QPushButton::clicked, box, [guard, confirm, cancel, run, flight] {
        // A click while the call is running is ignored, because the button is disabled for that
        // time.
        if (!confirm->isEnabled()) {
            return;
        }
        confirm->setEnabled(false);
        cancel->setEnabled(false);
        // The promise hands the reply to the code after the dialog, which may wait for it after a
        // dismissal.
        auto promise = std::make_shared<QPromise<RespStatus>>();
        promise->start();
        *flight = promise->future();
        runDetached(
            [](QPointer<QWidget> guard, Button* confirm, Button* cancel,
               std::function<QCoro::Task<RespStatus>()> run,
               std::shared_ptr<QPromise<RespStatus>> promise) -> QCoro::Task<> {
                RespStatus reply;
                // An exception from the request becomes a failed status with code -1 and an error
                // text, so the promise is always fulfilled and the buttons are enabled again.
                try {
                    reply = co_await run();
                } catch (const std::exception& e) {
                    reply.code = -1;
                    reply.message = ServiceTexts::errorText(e);
                }
                // The result is published before the dialog is checked, so a dismissed dialog's
                // waiter still receives it.
                promise->addResult(reply);
                promise->finish();
                if (guard.isNull()) {
                    co_return;
                }
                // Success closes the dialog with true; failure enables both buttons again and
                // shows the error over the dialog.
                if (reply.ok()) {
                    if (ModalRoute* route = ModalRoute::of(guard)) {
                        route->close(true);
                    }
                    co_return;
                }
                confirm->setEnabled(true);
                cancel->setEnabled(true);
                ScreenParts::error(guard, reply.message);
            }(guard, confirm, cancel, run, promise),
            "confirmed group action");
    });
    const QVariant result = co_await ModalDialog::show(context, box, true);
    if (result.toBool()) {
        co_return true;
    }
    // Dismissed: a call still under way decides, and its refusal is told where the dialog was opened.
    if (!flight->has_value() || (*flight)->isFinished()) {
        co_return false;
    }
    const QFuture<RespStatus> pending = **flight;
    // This waits for the call that is still running; a refusal is shown where the dialog was
    // opened, if that widget still exists, and a success still returns true.
    const RespStatus reply = co_await pending;
    if (!reply.ok() && opener) {
        ScreenParts::error(opener, reply.message);
    }
    co_return reply.ok();
}

}  // namespace GroupDialogs
