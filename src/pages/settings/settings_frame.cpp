/*
 * Builds the shared skeleton of the settings screens. build() lays an app bar over a scroll area
 * whose body column the caller fills. section() wraps a card under a heading that retitle() can
 * rewrite later. reportWrite() and openHttps() send failures and links through the current shell
 * services.
 */
#include "pages/settings/settings_frame.h"

#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "pages/shell/shell_services.h"
#include "services/external_link.h"
#include "services/service_texts.h"
#include "ui/app_bar.h"
#include "ui/section_title.h"
#include "ui/styled_label.h"
#include "widgets/settings/settings_rows.h"

namespace SettingsFrame {

Page build(QWidget* page, const QString& title) {
    auto* outer = new QVBoxLayout(page);
    // No outer margins or spacing, so the app bar and the scroll area meet edge to edge and span
    // the whole page.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new AppBar(title, page);
    outer->addWidget(bar);
    auto* scroll = new QScrollArea(page);
    // Resizable, so the body takes the viewport's width and the column's side margins keep the
    // content 16 in from each edge.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 32);
    column->setSpacing(0);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    return {bar, body, column};
}

QWidget* section(QWidget* parent, const QString& title, SettingsCard* card) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 16, 0, 0);
    v->setSpacing(0);
    QWidget* heading = buildSectionTitle(box, title);
    heading->layout()->setContentsMargins(4, 0, 4, 6);
    v->addWidget(heading);
    card->setParent(box);
    v->addWidget(card);
    return box;
}

void retitle(QWidget* section, const QString& title) {
    // The heading is found by the object name its label carries; a section with no such label is
    // left unchanged.
    if (auto* label = section->findChild<StyledLabel*>(QStringLiteral("sectionTitle"))) {
        label->setText(title.toUpper());
    }
}

QCoro::Task<bool> reportWrite(QWidget* context, QCoro::Task<RespStatus> write) {
    // The widget may be destroyed while the write is awaited; the guard then turns null and no
    // error is shown.
    QPointer<QWidget> guard(context);
    QString failure;
    try {
        const RespStatus reply = co_await std::move(write);
        if (reply.ok()) {
            co_return true;
        }
        failure = reply.message;
    } catch (const std::exception& e) {
        failure = ServiceTexts::errorText(e);
    }
    if (guard) {
        ShellServices::current().showError(guard,
                                           failure.isEmpty() ? l10n().operationFailed(QString()) : failure);
    }
    co_return false;
}

bool openHttps(const QString& address) {
    if (!isHttpsLink(address)) {
        return false;
    }
    return ShellServices::current().openExternal(QUrl(address.trimmed(), QUrl::StrictMode));
}

}  // namespace SettingsFrame
