#include "pages/groups/group_dialogs.h"

#include <QPointer>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "pages/groups/group_role_rules.h"
#include "pages/shell/screen_parts.h"
#include "services/detached.h"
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
        QObject::connect(tile, &ListTile::tapped, box, [box, seconds] {
            if (ModalRoute* route = ModalRoute::of(box)) {
                route->close(seconds);
            }
        });
        column->addWidget(tile);
    }
    const QVariant chosen = co_await ModalDialog::show(context, box);
    if (!chosen.isValid()) {
        co_return std::nullopt;
    }
    co_return chosen.toInt();
}

QCoro::Task<bool> confirmAndRun(QWidget* context, Confirm spec) {
    AlertDialog::Spec alert;
    alert.title = spec.title;
    alert.body = spec.body;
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
    auto run = spec.run;
    QObject::connect(confirm, &QPushButton::clicked, box, [guard, confirm, cancel, run] {
        if (!confirm->isEnabled()) {
            return;
        }
        confirm->setEnabled(false);
        cancel->setEnabled(false);
        runDetached(
            [](QPointer<QWidget> guard, Button* confirm, Button* cancel,
               std::function<QCoro::Task<RespStatus>()> run) -> QCoro::Task<> {
                const RespStatus reply = co_await run();
                if (guard.isNull()) {
                    co_return;
                }
                if (reply.ok()) {
                    if (ModalRoute* route = ModalRoute::of(guard)) {
                        route->close(true);
                    }
                    co_return;
                }
                confirm->setEnabled(true);
                cancel->setEnabled(true);
                ScreenParts::error(guard, reply.message);
            }(guard, confirm, cancel, run),
            "confirmed group action");
    });
    const QVariant result = co_await ModalDialog::show(context, box, true);
    co_return result.toBool();
}

}  // namespace GroupDialogs
