/*
 * Builds the multi-select app bar: a close button, a count title, delete and forward buttons in
 * one row, with each button's click sent on as a request signal. The chat screen pushes the count
 * and whether forwarding is allowed through setSelection. That method stores the count, so a
 * change of language can rewrite the title from it.
 */
#include "pages/chat/multi_select_bar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "l10n/current_localizations.h"
#include "pages/chat/action_icons.h"
#include "theme/theme.h"
#include "ui/styled_label.h"
#include "ui/ui_text.h"

MultiSelectBar::MultiSelectBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("multiSelectBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 8, 0);
    row->setSpacing(4);
    _close = new ActionButton(
        ActionIcon::Close, 22, [](const ThemeTokens& t) { return t.appBar.foreground; }, this);
    _close->setObjectName(QStringLiteral("multiSelectClose"));
    _title = new StyledLabel(
        QString(), [](const ThemeTokens& t) { return t.appBar.title; }, this);
    _title->setObjectName(QStringLiteral("multiSelectTitle"));
    _delete = new ActionButton(
        ActionIcon::Bin, 22, [](const ThemeTokens& t) { return t.error; }, this);
    _delete->setObjectName(QStringLiteral("multiSelectDelete"));
    _forward = new ActionButton(
        ActionIcon::Forward, 20, [](const ThemeTokens& t) { return t.primary; }, this);
    _forward->setObjectName(QStringLiteral("multiSelectForward"));
    _forward->setText(l10n().forward());
    // The handler rebuilds the title from the stored _count, not from the label's text, so the
    // count survives a switch of language.
    followLanguage(this, [this] {
        _forward->setText(l10n().forward());
        _title->setText(l10n().selectedCount(_count));
    });
    row->addWidget(_close);
    // Stretch factor 1 gives the title all free width, which pushes delete and forward to the
    // trailing edge.
    row->addWidget(_title, 1);
    row->addWidget(_delete);
    row->addWidget(_forward);
    connect(_close, &QAbstractButton::clicked, this, &MultiSelectBar::closeRequested);
    connect(_delete, &QAbstractButton::clicked, this, &MultiSelectBar::deleteRequested);
    connect(_forward, &QAbstractButton::clicked, this, &MultiSelectBar::forwardRequested);
    setFixedHeight(Theme::of(this).appBar.height);
    // Starts as an empty selection: the title shows zero, delete is disabled and forward is hidden
    // until the screen says otherwise.
    setSelection(0, false);
}

void MultiSelectBar::setSelection(int count, bool forwardable) {
    _count = count;
    _title->setText(l10n().selectedCount(count));
    _delete->setEnabled(count > 0);
    // Visibility follows whether forwarding is allowed, and enabling follows the count, so forward
    // can be visible yet disabled when nothing is chosen.
    _forward->setVisible(forwardable);
    _forward->setEnabled(count > 0);
}

QString MultiSelectBar::title() const {
    return _title->text();
}

void MultiSelectBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A plain QWidget paints no background, so the bar fills itself with the theme's app bar
    // colour.
    p.fillRect(rect(), Theme::of(this).appBar.background);
}
