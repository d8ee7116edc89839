/*
 * Builds the ScreenParts pieces that screens share: painted backgrounds, label factories with
 * fixed styles and plain text, empty-list blocks and dividers. It also provides thin wrappers that
 * send notices, navigation and clipboard work to ShellServices, the Navigator and the application
 * clipboard. The widget factories create their widgets under the given parent, which then owns
 * them. The navigation helpers start from a context widget and find the Navigator or shell from
 * it. confirm awaits an AlertDialog and reduces its result to a bool.
 */
#include "pages/shell/screen_parts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "pages/shell/shell_services.h"
#include "theme/theme.h"
#include "ui/alert_dialog.h"
#include "ui/breakable_label.h"
#include "ui/button.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"

namespace ScreenParts {

Surface::Surface(QWidget* parent) : QWidget(parent) {}

// A plain fill of the whole widget in the page background colour; no antialiasing is needed for a
// rectangle.
void Surface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::of(this).pageBackground);
}

Card::Card(QWidget* parent, bool bordered) : QWidget(parent), _bordered(bordered) {}

// One path serves both the fill and the border, so both share the same corners, with the radius
// taken from the theme's card tokens. It is inset by half a pixel so a 1 px border falls on whole
// pixels.
void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeTokens& t = Theme::of(this);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), t.card.radius, t.card.radius);
    p.fillPath(path, t.card.color);
    if (_bordered) {
        p.setPen(QPen(t.outlineVariant, 1));
        p.drawPath(path);
    }
}

// Installs the layout on page with no margins and no spacing, so children sit edge to edge and
// callers add any gaps themselves.
QVBoxLayout* column(QWidget* page) {
    auto* c = new QVBoxLayout(page);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    return c;
}

// Starts from the theme's labelMedium style, then sets size 13, weight 700 and the
// onSurfaceVariant colour.
StyledLabel* heading(const QString& value, QWidget* parent) {
    return text(value, parent, [](const ThemeTokens& t) {
        TextStyle s = t.labelMedium;
        s.size = 13;
        s.weight = 700;
        s.color = t.onSurfaceVariant;
        return s;
    });
}

// Every label factory here except keyText goes through this function, so each label they make
// shows its text literally.
StyledLabel* text(const QString& value, QWidget* parent, std::function<TextStyle(const ThemeTokens&)> style) {
    auto* label = new StyledLabel(value, std::move(style), parent);
    // Names, bios and messages come from other people: never rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// bodyMedium at the requested size in onSurfaceVariant. The size is captured by value, so the
// picker keeps working after the call returns.
StyledLabel* secondaryText(const QString& value, QWidget* parent, qreal size) {
    return text(value, parent, [size](const ThemeTokens& t) {
        TextStyle s = t.bodyMedium;
        s.size = size;
        s.color = t.onSurfaceVariant;
        return s;
    });
}

// The font is replaced after construction with a monospaced version of the label's own font.
BreakableLabel* keyText(QWidget* parent) {
    auto* label = new BreakableLabel(
        [](const ThemeTokens& t) {
            TextStyle s = t.bodySmall;
            s.color = t.onSurface;
            return s;
        },
        parent);
    label->setFont(monospaced(label->font()));
    return label;
}

namespace {

// A 72 px disc in primaryContainer with a 32 px icon drawn at offset 20, which centres it: (72 −
// 32) / 2 = 20.
class IconCircle : public QWidget {
public:
    IconCircle(ContactsIcon icon, QWidget* parent) : QWidget(parent), _icon(icon) { setFixedSize(72, 72); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeTokens& t = Theme::of(this);
        p.setPen(Qt::NoPen);
        p.setBrush(t.primaryContainer);
        p.drawEllipse(rect());
        ContactsIcons::paint(p, _icon, QRectF(20, 20, 32, 32), t.onPrimaryContainer);
    }

private:
    ContactsIcon _icon;
};

}  // namespace

// The block's object name is name, and the title's is name followed by "Title", so a block named
// "noFriends" has a title named "noFriendsTitle". When the hint is empty, both the hint and its 6
// px spacing are left out.
QWidget* emptyBlock(ContactsIcon icon, const QString& title, const QString& hint, const QString& name,
                    QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(name);
    auto* c = new QVBoxLayout(block);
    c->setAlignment(Qt::AlignCenter);
    c->addWidget(new IconCircle(icon, block), 0, Qt::AlignHCenter);
    c->addSpacing(16);
    auto* t = text(title, block, [](const ThemeTokens& tokens) {
        TextStyle s = tokens.titleMedium;
        s.color = tokens.onSurface;
        return s;
    });
    t->setObjectName(name + QStringLiteral("Title"));
    c->addWidget(t, 0, Qt::AlignHCenter);
    if (!hint.isEmpty()) {
        c->addSpacing(6);
        c->addWidget(secondaryText(hint, block), 0, Qt::AlignHCenter);
    }
    return block;
}

// A local widget that paints the theme's divider colour. Its height is fixed at 1 px, and its
// width is set by the layout it is placed in.
QWidget* divider(QWidget* parent) {
    class Line : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.fillRect(rect(), Theme::of(this).divider.color);
        }
    };
    auto* line = new Line(parent);
    line->setFixedHeight(1);
    return line;
}

// Each notice helper forwards straight to the current ShellServices with the same context and
// text.
void error(QWidget* context, const QString& value) {
    ShellServices::current().showError(context, value);
}
void info(QWidget* context, const QString& value) {
    ShellServices::current().showInfo(context, value);
}
void success(QWidget* context, const QString& value) {
    ShellServices::current().showSuccess(context, value);
}
void warning(QWidget* context, const QString& value) {
    ShellServices::current().showWarning(context, value);
}

// An empty function is ignored. Otherwise the factory itself is passed on, and the shell's
// pushPage decides when to build the page.
void push(QWidget* context, std::function<QWidget*()> make) {
    if (!make) {
        return;
    }
    ShellServices::current().pushPage(context, std::move(make));
}

// With a null page or no navigator above context, the given page is deleted and false is returned.
bool replace(QWidget* context, QWidget* page) {
    Navigator* nav = Navigator::of(context);
    if (page == nullptr || nav == nullptr) {
        delete page;
        return false;
    }
    // The screen itself, not the top one: the route is that of the navigator's child holding `context`.
    const QWidget* screen = context;
    // Climbs from context to the ancestor whose parent is the navigator. For example, a button
    // inside a list inside screen S climbs button → list → S, so S's route is replaced even when
    // another screen has been pushed above it.
    while (screen != nullptr && screen->parentWidget() != nav) {
        screen = screen->parentWidget();
    }
    // False when context does not lie under the navigator or when replaceRoute refuses the swap.
    if (screen == nullptr || !nav->replaceRoute(screen, page)) {
        return false;
    }
    return true;
}

// The factory is read from ShellServices at call time and captured into the pushed lambda. A
// missing factory or an empty user id does nothing.
void openUser(QWidget* context, const QString& userId, const QString& name) {
    const auto factory = ShellServices::current().userDetailPage;
    if (!factory || userId.isEmpty()) {
        return;
    }
    push(context, [factory, userId, name] { return factory(userId, name); });
}

// Asks the shell's chatPage factory for a chat of a fixed type code with two empty trailing
// arguments, and returns nullptr when no factory is set.
QWidget* makeChat(const QString& userId, const QString& title) {
    const auto factory = ShellServices::current().chatPage;
    return factory ? factory(QStringLiteral("P"), userId, title, QString(), QString()) : nullptr;
}

// A layout on the new view centres a 28 px spinner, so the ring stays in the middle however large
// the view grows.
QWidget* spinnerView(QWidget* parent) {
    auto* view = new QWidget(parent);
    (new QVBoxLayout(view))->addWidget(new Spinner(28, 3, view), 0, Qt::AlignCenter);
    return view;
}

// With widgetResizable on and the horizontal bar off, the content widget takes the viewport's
// width and only scrolls vertically. The area is written out only when the caller asks for it.
QWidget* scrollContent(QWidget* parent, QScrollArea** area) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The controls inside take Tab (and Tab scrolls to them); the area itself is none.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    if (area != nullptr) {
        *area = scroll;
    }
    return content;
}

// Does nothing when the application has no clipboard.
void copyText(const QString& value) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(value);
    }
}

// The strings are taken by value, so they live in the coroutine frame across the await. Two
// actions are offered: cancel with value false as a text button, and confirm with value true,
// drawn as destructive or raised. Only a valid result that converts to true counts as confirmed,
// so an invalid result gives false.
QCoro::Task<bool> confirm(QWidget* context, QString title, QString body, QString confirmLabel,
                          bool destructive, std::function<QWidget*(QWidget* parent)> titleLeading) {
    AlertDialog::Spec spec;
    spec.title = title;
    spec.titleLeading = std::move(titleLeading);
    spec.body = body;
    spec.actions.append(
        DialogAction{l10n().cancel(), false, Button::Kind::Text, QStringLiteral("dialogCancel")});
    spec.actions.append(DialogAction{confirmLabel, true,
                                     destructive ? Button::Kind::Destructive : Button::Kind::Raised,
                                     QStringLiteral("dialogConfirm")});
    const QVariant result = co_await AlertDialog::show(context, spec);
    co_return result.isValid() && result.toBool();
}

}  // namespace ScreenParts
