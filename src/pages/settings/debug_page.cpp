/*
 * The diagnostics page. The constructor builds the frame, shows a spinner through rebuild(), and
 * starts loadDebugInfo() detached. That coroutine fills _info, yields one turn of the event loop,
 * clears the loading flag and rebuilds. rebuild() throws away everything in the column and
 * recreates every card from _info, so any change of state, such as revealing the password, is
 * shown by rebuilding. Cards copy their value, open a route in the browser, open a folder through
 * openPath(), or compact both key-value stores.
 */
#include "pages/settings/debug_page.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include "l10n/current_localizations.h"
#include "libso/kvstore.h"
#include "libso/kvstore_public.h"
#include "pages/settings/settings_frame.h"
#include "pages/settings/settings_rules.h"
#include "pages/shell/shell_services.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/focus_ring.h"
#include "ui/spinner.h"
#include "widgets/settings/settings_glyphs.h"
#include "widgets/settings/settings_rows.h"

namespace {

// A flat rounded card; a click runs its action when it has one.
class Entry : public QWidget {
public:
    // Only a card that has an action gets the hand cursor and is registered as a focus-ring tap
    // target; cards without one are plain panels.
    Entry(std::function<void()> action, QWidget* parent) : QWidget(parent), _action(std::move(action)) {
        if (_action) {
            setCursor(Qt::PointingHandCursor);
            FocusRing::tapTarget(this, [this] { _action(); });
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.card.color);
        p.drawRoundedRect(rect(), 10, 10);
    }
    // The action runs on release, and only if the pointer is still inside the card, so dragging
    // off cancels the click.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (_action && rect().contains(e->position().toPoint())) {
            _action();
        }
    }

private:
    std::function<void()> _action;
};

// Plain text, so values are never read as markup. Size and weight are given in pixels and numeric
// weight, and the colour is set through the palette's WindowText role.
QLabel* styled(const QString& text, int px, QColor color, QWidget* parent, bool mono = false,
               int weight = 400) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = mono ? monospaced(QFont()) : label->font();
    f.setPixelSize(px);
    f.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

}  // namespace

DebugPage::DebugPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("debugPage"));
    const auto frame = SettingsFrame::build(this, QStringLiteral("Debug Tools"));
    _body = frame.body;
    _column = frame.column;
    rebuild();
    runDetached(loadDebugInfo(), "debug info");
}

// _info is filled before the await, while the page is known to be alive; after the await it is
// reached only through the QPointer.
QCoro::Task<> DebugPage::loadDebugInfo() {
    QPointer<DebugPage> self(this);
    const DebugInfo::Sources from = sources ? sources() : DebugInfo::Sources::defaults();
    // The reads are quick and guarded one by one; a turn of the event loop lets the spinner paint.
    _info = DebugInfo::load(from);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self) {
        co_return;
    }
    self->_isLoading = false;
    self->rebuild();
}

void DebugPage::rebuild() {
    // Removes every layout item, including spacings and stretches. Widgets are hidden at once but
    // deleted later, since rebuild() can run soon after an event on one of them.
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto& t = Theme::of(this);
    // While loading, the page holds only the spinner, centred between two stretches.
    if (_isLoading) {
        auto* spinner = new Spinner(28, 3, _body);
        spinner->setObjectName(QStringLiteral("debugSpinner"));
        _column->addStretch();
        _column->addWidget(spinner, 0, Qt::AlignCenter);
        _column->addStretch();
        return;
    }
    auto heading = [&](const QString& text) {
        auto* label = styled(text.toUpper(), 11, t.primary, _body, false, 600);
        QFont f = label->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
        label->setFont(f);
        label->setContentsMargins(4, 16, 0, 6);
        _column->addWidget(label);
    };
    // Returns a closure that holds its own copy of the value, puts it on the clipboard and shows
    // the localized "copied" toast.
    auto copyTo = [this](const QString& value) {
        return [this, value] {
            QGuiApplication::clipboard()->setText(value);
            ShellServices::current().showInfo(this, l10n().copied());
        };
    };
    // An entry: a small label over the value, a copy button, and optional extra buttons.
    auto entry = [&](const QString& label, const QString& shown, const QString& copied,
                     std::function<void()> tap = {}, QList<QWidget*> extras = {}) {
        auto* card = new Entry(std::move(tap), _body);
        card->setObjectName(QStringLiteral("debugEntry_") + label);
        auto* h = new QHBoxLayout(card);
        h->setContentsMargins(14, 10, 6, 10);
        auto* v = new QVBoxLayout();
        v->setSpacing(2);
        v->addWidget(styled(label, 11, t.secondary, card));
        auto* value = styled(shown, 13, t.onSurface, card, true);
        value->setObjectName(QStringLiteral("debugValue"));
        value->setWordWrap(true);
        value->setMaximumHeight(QFontMetrics(value->font()).lineSpacing() * 2 + 2);
        v->addWidget(value);
        h->addLayout(v, 1);
        // Extra buttons are reparented into the card and sit before the copy button.
        for (QWidget* extra : extras) {
            extra->setParent(card);
            h->addWidget(extra);
        }
        auto* copy = new SettingsGlyphButton(SettingsGlyph::Copy, 18, card);
        copy->setObjectName(QStringLiteral("debugCopy"));
        copy->setToolTip(QStringLiteral("Copy"));
        connect(copy, &QAbstractButton::clicked, this, copyTo(copied));
        h->addWidget(copy);
        _column->addWidget(card);
        _column->addSpacing(6);
        return card;
    };

    heading(QStringLiteral("App Info"));
    if (const auto& pkg = _info.packageInfo) {
        entry(QStringLiteral("App Name"), pkg->appName, pkg->appName);
        entry(QStringLiteral("Package"), pkg->packageName, pkg->packageName);
        // For example, version "2.0" and build "1" give "2.0 (1)".
        const QString version = pkg->version + QStringLiteral(" (") + pkg->buildNumber + QStringLiteral(")");
        entry(QStringLiteral("Version"), version, version);
    }

    heading(QStringLiteral("Connection"));
    const QString status = DebugInfo::statusText(_info.connectionStatus);
    entry(QStringLiteral("Status"), status, status);
    if (!_info.nodeHost.isEmpty()) {
        entry(QStringLiteral("Node"), _info.nodeHost, _info.nodeHost);
    }
    if (!_info.certFingerprint.isEmpty()) {
        entry(QStringLiteral("Cert FP"), _info.certFingerprint, _info.certFingerprint);
    }
    if (!_info.userId.isEmpty()) {
        entry(QStringLiteral("User ID"), _info.userId, _info.userId);
    }

    heading(QStringLiteral("Debug Server"));
    entry(QStringLiteral("Address"), _info.debugServerAddress, _info.debugServerAddress);
    // The server listens on the loopback address only: these addresses are the machine's, not the
    // server's, so they carry no port.
    for (const QString& lan : _info.lanAddresses) {
        entry(QStringLiteral("LAN"), lan, lan);
    }
    if (!_info.debugServerPassword.isEmpty()) {
        // Created without a parent; entry() reparents it into the password card. The icon reflects
        // the current state: an eye while hidden, a crossed-out eye while shown.
        auto* eye = new SettingsGlyphButton(_passwordShown ? SettingsGlyph::EyeOff : SettingsGlyph::Eye, 18);
        eye->setObjectName(QStringLiteral("debugRevealPassword"));
        connect(eye, &QAbstractButton::clicked, this, [this] {
            _passwordShown = !_passwordShown;
            // Queued, so the rebuild runs after the click has been handled, because it removes the
            // very button that emitted the signal.
            QMetaObject::invokeMethod(this, &DebugPage::rebuild, Qt::QueuedConnection);
        });
        // One bullet per character, so an 8-character password shows 8 dots.
        const QString shown = _passwordShown ? _info.debugServerPassword
                                             : QString(_info.debugServerPassword.size(), QChar(0x2022));
        entry(QStringLiteral("Password"), shown, _info.debugServerPassword, {}, {eye});
    }

    if (!_info.routes.isEmpty()) {
        heading(QStringLiteral("Routes"));
        for (const DebugInfo::Route& route : _info.routes) {
            const QString url = route.url;
            // Route cards have no copy button. A click opens the URL only when it parses strictly
            // as http or https; anything else is ignored without a message.
            auto* card = new Entry(
                [url] {
                    const QUrl parsed(url, QUrl::StrictMode);
                    if (parsed.isValid() && (parsed.scheme() == QLatin1String("http") ||
                                             parsed.scheme() == QLatin1String("https"))) {
                        ShellServices::current().openExternal(parsed);
                    }
                },
                _body);
            card->setObjectName(QStringLiteral("debugRoute"));
            auto* h = new QHBoxLayout(card);
            h->setContentsMargins(14, 10, 14, 10);
            h->setSpacing(12);
            h->addWidget(new SettingsGlyphView(SettingsGlyph::Browser, 20, t.primary, card));
            auto* v = new QVBoxLayout();
            v->setSpacing(2);
            v->addWidget(styled(route.name, 14, t.onSurface, card, false, 500));
            v->addWidget(styled(route.url, 11, t.onSurfaceVariant, card));
            h->addLayout(v, 1);
            _column->addWidget(card);
            _column->addSpacing(6);
        }
    }

    heading(QStringLiteral("Directories"));
    for (const auto& [label, path] : _info.directories) {
        const QString target = path;
        auto* open = new SettingsGlyphButton(SettingsGlyph::Folder, 18);
        open->setObjectName(QStringLiteral("debugOpenFolder"));
        open->setToolTip(QStringLiteral("Open in file manager"));
        connect(open, &QAbstractButton::clicked, this, [this, target] { openPath(target); });
        // Both a click on the card and the folder button open the path, while the copy button
        // copies it.
        entry(label, path, path, [this, target] { openPath(target); }, {open});
    }

    heading(QStringLiteral("Tools"));
    auto* compact = new Entry([this] { runDetached(compactKvStores(), "compact"); }, _body);
    compact->setObjectName(QStringLiteral("debugCompact"));
    auto* h = new QHBoxLayout(compact);
    h->setContentsMargins(14, 10, 14, 10);
    h->setSpacing(12);
    h->addWidget(new SettingsGlyphView(SettingsGlyph::Compress, 20, t.primary, compact));
    auto* v = new QVBoxLayout();
    v->setSpacing(2);
    v->addWidget(styled(QStringLiteral("KVStore Compact"), 14, t.onSurface, compact, false, 500));
    v->addWidget(styled(QStringLiteral("Reorganize KV storage"), 11, t.onSurfaceVariant, compact));
    h->addLayout(v, 1);
    _column->addWidget(compact);
    _column->addStretch();
}

// Uses the openFolder hook when one is set, and QDesktopServices otherwise. A refusal is reported
// with the path.
void DebugPage::openPath(const QString& path) {
    const QUrl url = QUrl::fromLocalFile(path);
    const bool opened = openFolder ? openFolder(url) : QDesktopServices::openUrl(url);
    if (!opened) {
        ShellServices::current().showError(this, QStringLiteral("Failed to open: ") + path);
    }
}

// Compacts the account store and then the public store; the second runs even if the first failed.
// Only the first failure message is kept, and an exception's message replaces it. The result toast
// is shown only if the page still exists.
QCoro::Task<> DebugPage::compactKvStores() {
    QPointer<DebugPage> self(this);
    QString failure;
    try {
        const RespStatus account = co_await KVStore::compact();
        if (!account.ok()) {
            failure = account.message;
        }
        const RespStatus shared = co_await KVStorePublic::compact();
        if (!shared.ok() && failure.isEmpty()) {
            failure = shared.message;
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    if (failure.isEmpty()) {
        ShellServices::current().showInfo(self, QStringLiteral("KVStore compacted"));
    } else {
        ShellServices::current().showError(self, QStringLiteral("KVStore compaction failed: ") + failure);
    }
}
