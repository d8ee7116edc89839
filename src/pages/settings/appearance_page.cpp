/*
 * The general settings page for the theme mode, link previews and the three-column layout. The
 * constructor builds the rows once, keeping each section box with a function that yields its title
 * and each theme row with its mode. refresh() later uses these to retitle the sections and re-mark
 * the rows in the current language. Stored values are read through readOr, so a read that throws
 * falls back to a default. A click starts a detached coroutine that writes through
 * SettingsFrame::reportWrite. It then emits uiThemeUpdate, or refreshes so a refused write shows
 * as undone.
 */
#include "pages/settings/appearance_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "common/event_bus.h"
#include "l10n/current_localizations.h"
#include "pages/settings/settings_frame.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "widgets/settings/settings_glyphs.h"
#include "widgets/settings/settings_rows.h"

Q_LOGGING_CATEGORY(lcAppearance, "corvane.settings.appearance")

namespace {

// The tinted box under the theme choices.
class TipBox : public QWidget {
public:
    explicit TipBox(QWidget* parent) : QWidget(parent) {}

protected:
    // Draws only a fill, with no pen: the primary colour at 8% opacity in a rectangle with 10 px
    // rounded corners.
    void paintEvent(QPaintEvent*) override {
        const auto& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = t.primary;
        fill.setAlphaF(0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(rect(), 10, 10);
    }
};

// Returns what read() yields. If read() throws a std::exception, it logs the message and returns
// the fallback instead. For example, a throwing getThemeMode gives ThemeMode::system. Exceptions
// of any other type still propagate.
template <typename T>
T readOr(T fallback, const std::function<T()>& read) {
    try {
        return read();
    } catch (const std::exception& e) {
        qCWarning(lcAppearance) << "cannot read a setting:" << e.what();
        return fallback;
    }
}

}  // namespace

AppearancePage::AppearancePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appearancePage"));
    const auto& t = Theme::of(this);
    const auto frame = SettingsFrame::build(this, l10n().general());
    _appBar = frame.appBar;
    QWidget* body = frame.body;
    // The title is stored as a function rather than a string, so that refresh() can call it again
    // after a language change. Boxes are recorded in the order they are added.
    auto addSection = [&](std::function<QString()> title, SettingsCard* card) {
        QWidget* box = SettingsFrame::section(body, title(), card);
        _sections.append({box, std::move(title)});
        frame.column->addWidget(box);
    };

    auto* themes = new SettingsCard(body);
    // Each choice is a leading glyph, the mode it writes, and the object name the row is given.
    const std::array<std::tuple<SettingsGlyph, ThemeMode, const char*>, 3> choices{
        {{SettingsGlyph::AutoBrightness, ThemeMode::system, "themeSystemRow"},
         {SettingsGlyph::Sun, ThemeMode::light, "themeLightRow"},
         {SettingsGlyph::Moon, ThemeMode::dark, "themeDarkRow"}}};
    for (const auto& [glyph, mode, name] : choices) {
        // Title and hint are left empty here; refresh() fills them in, along with the marked
        // state.
        auto* row = new SettingsRow(glyph, t.primary, QString(), QString(), themes);
        row->setObjectName(QString::fromLatin1(name));
        // The trailing circle is the mark that refresh() turns into a check on the stored mode.
        row->setTrailing(new SettingsGlyphView(SettingsGlyph::Circle, 22, t.onSurfaceVariant));
        // The mode is copied into a plain variable so that the lambda can capture it by value.
        const ThemeMode chosen = mode;
        connect(row, &QAbstractButton::clicked, this,
                [this, chosen] { runDetached(chooseTheme(chosen), "theme mode"); });
        themes->addRow(row);
        _themeRows.append({row, mode});
    }
    addSection([] { return l10n().themeModeLabel(); }, themes);

    auto* tip = new TipBox(body);
    auto* tipRow = new QHBoxLayout(tip);
    tipRow->setContentsMargins(14, 12, 14, 12);
    tipRow->setSpacing(10);
    tipRow->addWidget(new SettingsGlyphView(SettingsGlyph::Info, 18, t.primary, tip), 0, Qt::AlignTop);
    _tip = new QLabel(tip);
    _tip->setWordWrap(true);
    _tip->setFont(t.bodySmall.font());
    tipRow->addWidget(_tip, 1);
    frame.column->addSpacing(12);
    frame.column->addWidget(tip);

    auto* chat = new SettingsCard(body);
    _linkPreview = new SwitchRow(SettingsGlyph::Link, t.primary, QString(), QString(), chat);
    _linkPreview->setObjectName(QStringLiteral("linkPreviewRow"));
    connect(_linkPreview, &SwitchRow::switched, this,
            [this](bool on) { runDetached(setLinkPreview(on), "link preview"); });
    chat->addRow(_linkPreview);
    addSection([] { return l10n().chatSettings(); }, chat);

    auto* desktop = new SettingsCard(body);
    _threeColumns = new SwitchRow(SettingsGlyph::Columns, t.primary, QString(), QString(), desktop);
    _threeColumns->setObjectName(QStringLiteral("threeColumnRow"));
    connect(_threeColumns, &SwitchRow::switched, this,
            [this](bool on) { runDetached(setThreeColumns(on), "three columns"); });
    desktop->addRow(_threeColumns);
    addSection([] { return l10n().desktopLayout(); }, desktop);
    frame.column->addStretch();
    // Runs only once every row exists, because refresh() writes to all of them.
    refresh();
}

void AppearancePage::refresh() {
    const auto& t = Theme::of(this);
    _appBar->setTitle(l10n().general());
    for (const auto& [box, title] : _sections) {
        SettingsFrame::retitle(box, title());
    }
    // If reading the stored mode fails, the rows are marked as if "follow the system" were chosen.
    const ThemeMode stored = readOr<ThemeMode>(ThemeMode::system, &getThemeMode);
    for (const auto& [row, mode] : _themeRows) {
        switch (mode) {
            case ThemeMode::system:
                row->setTexts(l10n().themeFollowSystem(), l10n().themeSystemHint());
                break;
            case ThemeMode::light:
                row->setTexts(l10n().themeLight(), l10n().themeLightHint());
                break;
            case ThemeMode::dark:
                row->setTexts(l10n().themeDark(), l10n().themeDarkHint());
                break;
        }
        // Only the row whose mode equals the stored one is marked, so at most one of the three is
        // filled.
        const bool marked = mode == stored;
        row->setTileFilled(marked);
        const SettingsGlyph glyph = mode == ThemeMode::system  ? SettingsGlyph::AutoBrightness
                                    : mode == ThemeMode::light ? SettingsGlyph::Sun
                                                               : SettingsGlyph::Moon;
        row->setGlyph(glyph, marked ? t.primary : t.onSurfaceVariant);
        // findChild returns the first SettingsGlyphView child found. When there is one, it shows a
        // check circle on the marked row and an empty outline circle on the others.
        if (auto* mark = row->findChild<SettingsGlyphView*>()) {
            mark->setGlyph(marked ? SettingsGlyph::CheckCircle : SettingsGlyph::Circle,
                           marked ? t.primary : t.outline);
        }
    }
    _tip->setText(l10n().darkModeTip());
    _linkPreview->setTexts(l10n().linkPreview(), l10n().linkPreviewHint());
    // Both switches fall back to on when their read throws.
    _linkPreview->setOn(readOr<bool>(true, &getLinkPreviewEnabled));
    _threeColumns->setTexts(l10n().threeColumnLayout(), l10n().threeColumnLayoutHint());
    _threeColumns->setOn(readOr<bool>(true, &getDesktopThreeColumnLayout));
}

void AppearancePage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        refresh();
    }
    QWidget::changeEvent(event);
}

// The QPointer notices if the page is destroyed while the write is awaited. On success, every
// window is told to repaint. The page refreshes whatever the outcome, so the marks always follow
// the stored value.
QCoro::Task<> AppearancePage::chooseTheme(ThemeMode mode) {
    QPointer<AppearancePage> self(this);
    const bool ok = co_await SettingsFrame::reportWrite(this, setThemeMode(mode));
    if (ok) {
        // The root's theme binding reads the stored mode again and repaints every window.
        emitGlobalEvent(GlobalEventType::uiThemeUpdate);
    }
    if (self) {
        self->refresh();
    }
}

// Refreshes only on failure: on success the switch already shows the state the user chose.
QCoro::Task<> AppearancePage::setLinkPreview(bool on) {
    QPointer<AppearancePage> self(this);
    const bool ok = co_await SettingsFrame::reportWrite(this, setLinkPreviewEnabled(on));
    if (!ok && self) {
        self->refresh();
    }
}

// The layout event is emitted before the reply arrives, so the change shows at once. If the write
// fails, the event is emitted a second time so the layout is read again, and the switch is
// refreshed back to the stored value.
QCoro::Task<> AppearancePage::setThreeColumns(bool on) {
    QPointer<AppearancePage> self(this);
    // The store applies the write before the reply (read-your-writes), so the home screen lays itself
    // out again right away.
    QCoro::Task<RespStatus> write = setDesktopThreeColumnLayout(on);
    emitGlobalEvent(GlobalEventType::uiThemeUpdate);
    const bool ok = co_await SettingsFrame::reportWrite(this, std::move(write));
    if (!ok) {
        emitGlobalEvent(GlobalEventType::uiThemeUpdate);
        if (self) {
            self->refresh();
        }
    }
}
