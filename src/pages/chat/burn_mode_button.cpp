/*
 * Implements the flame button and the sheet of burn times it opens. The constructor sets up the
 * off state and starts openSheet, detached, on every click. openSheet builds the content through
 * buildSheet with a callback that forwards the picked seconds to the stored OnChanged through a
 * QPointer, so a button destroyed while its sheet is open reports nothing. setTtlSeconds changes
 * the icon, colour and caption together, which is how the host reflects the value it keeps.
 * IconView and SheetDivider only paint, using the current theme.
 */
#include "pages/chat/burn_mode_button.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/bottom_sheet.h"
#include "ui/list_tile.h"
#include "ui/modal_route.h"
#include "ui/styled_label.h"
#include "ui/ui_text.h"

namespace {

// The burn accent: deep orange in both themes, apart from the warning orange of the capsules.
QColor burnColor(const ThemeTokens& t) {
    return t.deepOrange;
}

// A fixed picture of one action icon.
class IconView : public QWidget {
public:
    // Mouse events pass through to the widget beneath, so a check mark placed inside a tile does
    // not swallow the tile's tap.
    IconView(ActionIcon icon, int size, QWidget* parent = nullptr) : QWidget(parent), _icon(icon) {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The colour is looked up on every paint, so a theme switch shows on the next repaint
        // without anything being stored.
        ActionIcons::paint(p, _icon, QRectF(rect()), burnColor(Theme::of(this)));
    }

private:
    ActionIcon _icon;
};

class SheetDivider : public QWidget {
public:
    explicit SheetDivider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::of(this).divider.color);
    }
};

}  // namespace

BurnModeButton::BurnModeButton(OnChanged onChanged, QWidget* parent)
    : ActionButton(ActionIcon::FireOutline, 22, {}, parent), _onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("burnModeButton"));
    setToolTip(l10n().burnAfterRead());
    // Retranslates the tooltip on each language change; the line above covers the language active
    // at construction.
    followLanguage(this, [this] { setToolTip(l10n().burnAfterRead()); });
    // Starting at 0 sets the outlined icon, the neutral colour and the empty caption through the
    // same path any later value takes.
    setTtlSeconds(0);
    connect(this, &QAbstractButton::clicked, this, [this] { runDetached(openSheet(), "burn sheet"); });
}

void BurnModeButton::setTtlSeconds(int seconds) {
    _ttlSeconds = seconds;
    const bool on = isOn();
    setIcon(on ? ActionIcon::Fire : ActionIcon::FireOutline);
    // ColorPick holds a function of the theme tokens rather than a fixed colour, so the button
    // follows a theme switch.
    setColor(on ? ColorPick([](const ThemeTokens& t) { return burnColor(t); })
                : ColorPick([](const ThemeTokens& t) { return t.onSurfaceVariant; }));
    setCaption(captionFor(seconds));
}

QList<BurnModeButton::Choice> BurnModeButton::choices() {
    const auto& l = l10n();
    return {{l.off(), 0},
            {l.duration5Sec(), 5},
            {l.duration10Sec(), 10},
            {l.duration15Seconds(), 15},
            {l.duration30Sec(), 30},
            {l.duration1Min(), 60}};
}

QString BurnModeButton::captionFor(int seconds) {
    // Any value of 1 or more is shown, even one outside choices(): 90 gives "90s". Zero and
    // negatives give an empty caption, matching isOn.
    return seconds >= 1 ? QString::number(seconds) + QLatin1Char('s') : QString();
}

QWidget* BurnModeButton::buildSheet(int ttlSeconds, std::function<void(int)> pick) {
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("burnSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    auto* header = new QWidget(content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 8, 20, 12);
    headerRow->setSpacing(10);
    headerRow->addWidget(new IconView(ActionIcon::Fire, 22, header));
    auto* title = new StyledLabel(
        l10n().burnAfterRead(),
        [](const ThemeTokens& t) {
            TextStyle s = t.titleMedium;
            s.color = t.onSurface;
            return s;
        },
        header);
    title->setObjectName(QStringLiteral("burnSheetTitle"));
    headerRow->addWidget(title, 1);
    column->addWidget(header);
    column->addWidget(new SheetDivider(content));
    for (const Choice& c : choices()) {
        auto* tile = new ListTile(c.label, {}, content);
        tile->setObjectName(QStringLiteral("burnChoice%1").arg(c.seconds));
        // Only an exact match is marked, so a ttl that is not one of the six times leaves every
        // tile unmarked.
        if (c.seconds == ttlSeconds) {
            auto* mark = new IconView(ActionIcon::Check, 22, tile);
            mark->setObjectName(QStringLiteral("burnChoiceMark"));
            tile->setTrailing(mark);
        }
        const int seconds = c.seconds;
        QObject::connect(tile, &ListTile::tapped, tile, [tile, seconds, pick] {
            // The choice is reported first; the sheet closes after.
            QPointer<ListTile> guard(tile);
            if (pick) {
                pick(seconds);
            }
            if (guard) {
                if (ModalRoute* route = ModalRoute::of(guard)) {
                    // Closing with the seconds makes them the route's result, but openSheet
                    // ignores it and relies on pick alone.
                    route->close(seconds);
                }
            }
        });
        column->addWidget(tile);
    }
    return content;
}

QCoro::Task<> BurnModeButton::openSheet() {
    QPointer<BurnModeButton> self(this);
    // The callback captures a QPointer rather than this, so a pick that arrives after the button
    // is gone is dropped.
    QWidget* content = buildSheet(_ttlSeconds, [self](int seconds) {
        if (self && self->_onChanged) {
            self->_onChanged(seconds);
        }
    });
    // The menu's result is not read: a choice was already reported through pick, and a dismissal
    // reports nothing.
    co_await BottomSheet::showMenu(this, content);
}
