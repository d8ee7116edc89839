/*
 * Builds the language screen as one card of rows, one per entry of choices(), each with a check
 * mark that refresh() shows only on the ticked row. The selection is read from the store at
 * construction. A tap runs choose() detached: it ticks the new row at once, writes it, and then
 * either broadcasts uiLanguageUpdate or, when the write fails, reloads the stored value and
 * refreshes again. refresh() relies on _rows being filled in the same order as choices(), so index
 * i of both names the same language.
 */
#include "pages/settings/language_settings_page.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

#include "common/event_bus.h"
#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"
#include "libso/kv_accessors.h"
#include "pages/settings/settings_frame.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "widgets/settings/settings_glyphs.h"
#include "widgets/settings/settings_rows.h"

Q_LOGGING_CATEGORY(lcLanguagePage, "corvane.settings.language")

namespace {

// Reads the stored language. A thrown read error becomes a logged warning and an empty optional,
// which the page then treats like following the system.
std::optional<QString> storedLanguage() {
    try {
        return getLanguage();
    } catch (const std::exception& e) {
        qCWarning(lcLanguagePage) << "cannot read the language:" << e.what();
        return std::nullopt;
    }
}

// Gives the row label for a code. An empty optional gives the follow-system text and a known code
// gives its translated name. Any other code is shown as the raw code itself, e.g. "fr" stays "fr".
QString labelOf(const std::optional<QString>& code) {
    if (!code) {
        return l10n().languageFollowSystem();
    }
    const auto& l = l10n();
    // The table is rebuilt on every call so the names come from the catalogue of the current
    // language.
    const QHash<QString, QString> names = {{QStringLiteral("en"), l.languageEnglish()},
                                           {QStringLiteral("es"), l.languageSpanish()},
                                           {QStringLiteral("ja"), l.languageJapanese()},
                                           {QStringLiteral("zh"), l.languageSimplifiedChinese()},
                                           {QStringLiteral("zh_TW"), l.languageTraditionalChinese()},
                                           {QStringLiteral("ko"), l.languageKorean()}};
    return names.value(*code, *code);
}

}  // namespace

QList<std::optional<QString>> LanguageSettingsPage::choices() {
    return {std::nullopt,         QStringLiteral("en"),    QStringLiteral("es"), QStringLiteral("ja"),
            QStringLiteral("zh"), QStringLiteral("zh_TW"), QStringLiteral("ko")};
}

LanguageSettingsPage::LanguageSettingsPage(QWidget* parent) : QWidget(parent), _selected(storedLanguage()) {
    setObjectName(QStringLiteral("languageSettingsPage"));
    const auto frame = SettingsFrame::build(this, l10n().languageSettingsTitle());
    _appBar = frame.appBar;
    auto* card = new SettingsCard(frame.body);
    card->setDividerIndent(16);
    // Rows are appended in the order of choices(). refresh() pairs _rows[i] with choices()[i], so
    // both lists must keep the same order.
    for (const auto& code : choices()) {
        auto* row = new SettingsRow(RowGlyph(), QColor(), labelOf(code), QString(), card);
        // Object names are "language_" plus the code, or "language_system" for the follow-system
        // row, e.g. "language_zh_TW".
        row->setObjectName(QStringLiteral("language_") + code.value_or(QStringLiteral("system")));
        row->setTrailing(new SettingsGlyphView(SettingsGlyph::Check, 20, Theme::of(this).primary));
        connect(row, &QAbstractButton::clicked, this,
                [this, code] { runDetached(choose(code), "language"); });
        card->addRow(row);
        _rows.append(row);
    }
    frame.column->addWidget(card);
    frame.column->addStretch();
    refresh();
}

std::optional<QString> LanguageSettingsPage::tickedChoice(const std::optional<QString>& stored) {
    const auto all = choices();
    // The empty optional and any code listed in choices() tick their own row directly.
    if (!stored || all.contains(stored)) {
        return stored;
    }
    // A code with no catalogue of its own (stored at a first start in another language): the row of
    // the language the screens are shown in.
    const auto platform = platformPreferredLocales();
    const AppLocalizations* inUse = &localizationsForLanguageSetting(*stored, platform);
    // Rows are compared by the address of the catalogue each code resolves to under the same
    // platform locales. A stored code with no row of its own ticks the first offered code that
    // yields the same catalogue. When none matches, the stored code is returned and no row shows a
    // check.
    for (const auto& code : all) {
        if (code && &localizationsForLanguageSetting(*code, platform) == inUse) {
            return code;
        }
    }
    return stored;
}

void LanguageSettingsPage::refresh() {
    _appBar->setTitle(l10n().languageSettingsTitle());
    const auto codes = choices();
    const std::optional<QString> ticked = tickedChoice(_selected);
    for (int i = 0; i < _rows.size(); ++i) {
        _rows[i]->setTexts(labelOf(codes[i]), QString());
        // The check mark is the trailing SettingsGlyphView set in the constructor. Its colour is
        // reapplied from the current theme on every refresh.
        if (auto* mark = _rows[i]->findChild<SettingsGlyphView*>()) {
            mark->setVisible(codes[i] == ticked);
            mark->setGlyph(SettingsGlyph::Check, Theme::of(this).primary);
        }
    }
}

void LanguageSettingsPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        refresh();
    }
    QWidget::changeEvent(event);
}

QCoro::Task<> LanguageSettingsPage::choose(std::optional<QString> code) {
    // Tapping the row already selected does nothing, so no write and no broadcast happen.
    if (code == _selected) {
        co_return;
    }
    // The page may be destroyed while the write is awaited. self turns null then, and the failure
    // branch touches the page only through it.
    QPointer<LanguageSettingsPage> self(this);
    _selected = code;
    // The check moves before the write completes, so the screen answers the tap at once.
    refresh();
    const bool ok = co_await SettingsFrame::reportWrite(this, setLanguage(code));
    if (ok) {
        emitGlobalEvent(GlobalEventType::uiLanguageUpdate);
    } else if (self) {
        // Nothing changed: the check goes back to what the store holds.
        self->_selected = storedLanguage();
        self->refresh();
    }
}
