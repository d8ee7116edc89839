/*
 * Small chat widgets that paint themselves with the current theme's tokens, plus the empty-state
 * head built from labels. The painted widgets read Theme::of(this) in paintEvent, so a theme
 * change shows on the next repaint; widgets holding translated text reset it through
 * followLanguage. Setters store the value and call update(), and the history pill also calls
 * updateGeometry because its width follows its count. The emoji panel forwards typed keys to the
 * input field it was given and reports picks and Escape through signals.
 */
#include "pages/chat/chat_widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/alert_dialog.h"
#include "ui/button.h"
#include "ui/focus_ring.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/keyboard_return.h"
#include "ui/plain_text.h"
#include "ui/shell_icons.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"
#include "ui/ui_text.h"

namespace {

// The small body style with the given color and weight; 400 is the regular weight.
TextStyle small(const ThemeTokens& t, QColor color, int weight = 400) {
    TextStyle s = t.bodySmall;
    s.color = color;
    s.weight = weight;
    return s;
}

}  // namespace

// --- HistoryPill ---------------------------------------------------------------------------------

HistoryPill::HistoryPill(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("backToLatestPill"));
    setCursor(Qt::PointingHandCursor);
    FocusRing::track(this);
}

void HistoryPill::setNewCount(int count) {
    _count = count;
    // The label's width changes with the count, so the layout must ask for sizeHint again.
    updateGeometry();
    update();
}

QString HistoryPill::label() const {
    // Two spaces separate the new-messages count from the back-to-latest text; with no count only
    // the latter shows.
    QString text = _count > 0 ? l10n().newMessagesCount(_count) + QStringLiteral("  ") : QString();
    return text + l10n().backToLatest();
}

QSize HistoryPill::sizeHint() const {
    QFont f = font();
    f.setPixelSize(13);
    const QFontMetrics m(f);
    // The text's width plus the 16 px lead-in, the 14 px arrow and 32 px for the gap after it and
    // the right side; the height is always 40.
    return {m.horizontalAdvance(label()) + 16 + 14 + 32, 40};
}

void HistoryPill::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Leaves 2 px on three sides and 4 px below, room for the shadow drawn 2 px lower.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -4);
    p.setPen(Qt::NoPen);
    p.setBrush(t.status.capsuleShadow);
    p.drawRoundedRect(r.translated(0, 2), 20, 20);
    // With new messages the pill takes the link color at full opacity; with none, the scrim at 60%
    // opacity.
    QColor fill = _count > 0 ? t.link : t.scrim;
    if (_count == 0) {
        fill.setAlphaF(0.6);
    }
    p.setBrush(fill);
    p.drawRoundedRect(r, 20, 20);
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(t.status.onStatus);
    const QFontMetrics m(f);
    const QString lead = _count > 0 ? l10n().newMessagesCount(_count) + QStringLiteral("  ") : QString();
    qreal x = r.left() + 16;
    // The baseline sits at the centre plus half the ascent, raised 1 px, so the text looks
    // centred; an empty lead draws nothing and adds no width.
    p.drawText(QPointF(x, r.center().y() + m.ascent() / 2.0 - 1), lead);
    x += m.horizontalAdvance(lead);
    ChatIcons::paint(p, ChatIcon::ArrowDown, QRectF(x, r.center().y() - 7, 14, 14), t.status.onStatus);
    // The 14 px arrow plus a 4 px gap before the back-to-latest text.
    x += 18;
    p.setPen(t.status.onStatus);
    p.drawText(QPointF(x, r.center().y() + m.ascent() / 2.0 - 1), l10n().backToLatest());
    FocusRing::paint(p, this, r, 20);
}

// --- LockedInputBanner ---------------------------------------------------------------------------

LockedInputBanner::LockedInputBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("lockedInputBanner"));
    // A 48 px box plus the 16 px margins above and below it.
    setFixedHeight(48 + 32);
}

void LockedInputBanner::setText(const QString& text) {
    _text = text;
    update();
}

void LockedInputBanner::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(16, 16, -16, -16);
    QColor fill = t.onSurface;
    fill.setAlphaF(0.06);
    QColor border = t.onSurface;
    border.setAlphaF(0.12);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    const QFontMetrics m(f);
    // The text room is capped at the box width less 60 px to leave space for the lock and the
    // margins; longer text is elided to that width.
    const int textW = std::min(m.horizontalAdvance(_text), int(box.width()) - 60);
    // The 18 px lock, an 8 px gap and the text are centred in the box as one group, which is why
    // the text starts at x + 26.
    const qreal total = 18 + 8 + textW;
    qreal x = box.center().x() - total / 2;
    ShellIcons::paint(p, ShellIcon::Lock, QRectF(x, box.center().y() - 9, 18, 18), t.onSurfaceVariant);
    p.setPen(t.onSurfaceVariant);
    p.drawText(QRectF(x + 26, box.top(), textW, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
               m.elidedText(_text, Qt::ElideRight, textW));
}

// --- EncryptionNotice ----------------------------------------------------------------------------

namespace {

class NoticeCard : public QWidget {
public:
    explicit NoticeCard(QWidget* parent) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 12, 16, 12);
        column->setSpacing(4);
        // An empty placeholder: its geometry marks where paintEvent draws the lock icon.
        auto* lock = new QWidget(this);
        lock->setFixedSize(16, 16);
        column->addWidget(lock, 0, Qt::AlignHCenter);
        _lock = lock;
        auto* hint = new StyledLabel(
            l10n().e2eProtectedHint(), [](const ThemeTokens& t) { return small(t, t.onSurfaceVariant); },
            this);
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        column->addWidget(hint);
        // On a language change the hint is reset here and the learn-more text through restyle.
        followLanguage(this, [this, hint] {
            hint->setText(l10n().e2eProtectedHint());
            restyle();
        });
        auto* more = new QLabel(this);
        more->setObjectName(QStringLiteral("e2eLearnMore"));
        more->setCursor(Qt::PointingHandCursor);
        more->setAlignment(Qt::AlignCenter);
        _more = more;
        column->addWidget(more);
        restyle();
        // The learn-more label's font and palette are set rather than read at paint time, so a
        // theme change has to restyle it.
        connect(Theme::instance(), &Theme::changed, this, [this] { restyle(); });
    }
    void restyle() {
        const ThemeTokens& t = Theme::of(this);
        QFont f = t.bodySmall.font();
        f.setUnderline(true);
        _more->setFont(f);
        QPalette pal = _more->palette();
        pal.setColor(QPalette::WindowText, t.primary);
        _more->setPalette(pal);
        _more->setText(l10n().learnMore());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = t.onSurface;
        fill.setAlphaF(0.05);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(rect(), 12, 12);
        ShellIcons::paint(p, ShellIcon::Lock, QRectF(_lock->geometry()), t.primary);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Only a release inside the learn-more label's geometry opens the explanation dialog.
        if (_more->geometry().contains(e->pos())) {
            AlertDialog::Spec spec;
            spec.title = l10n().e2eEncryptedTitle();
            spec.body = l10n().e2eExplanation();
            spec.actions = {
                DialogAction{l10n().gotIt(), true, Button::Kind::Text, QStringLiteral("e2eGotIt")}};
            // The dialog runs detached; the QPointer lets the coroutine skip showing it once the
            // card is gone.
            runDetached(
                [](QPointer<QWidget> self, AlertDialog::Spec s) -> QCoro::Task<> {
                    if (self) {
                        co_await AlertDialog::show(self, std::move(s));
                    }
                }(this, std::move(spec)),
                "e2e explanation");
        }
    }

private:
    QWidget* _lock;
    QLabel* _more;
};

}  // namespace

EncryptionNotice::EncryptionNotice(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("e2eNotice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(32, 12, 32, 12);
    row->addStretch(1);
    auto* card = new NoticeCard(this);
    // At most 360 px wide and four parts of the row against one stretch on each side, so the card
    // stays centred.
    card->setMaximumWidth(360);
    row->addWidget(card, 4);
    row->addStretch(1);
}

int EncryptionNotice::heightForWidth(int width) const {
    Q_UNUSED(width);
    // The width is ignored: the height is the layout's hint, never below 96 px.
    return std::max(layout()->sizeHint().height(), 96);
}

// --- ListFooterRow -------------------------------------------------------------------------------

ListFooterRow::ListFooterRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("listFooter"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 0, 12);
    _spinner = new Spinner(18, 2, this);
    _label = new StyledLabel(
        l10n().noMoreMessages(), [](const ThemeTokens& t) { return small(t, t.onSurfaceVariant); }, this);
    row->addStretch(1);
    row->addWidget(_spinner);
    row->addWidget(_label);
    row->addStretch(1);
    // Starts with the empty face, showing neither the spinner nor the label.
    setFace(Face::nothing);
    followLanguage(this, [this] { _label->setText(l10n().noMoreMessages()); });
}

void ListFooterRow::setFace(Face face) {
    _face = face;
    _spinner->setVisible(face == Face::spinner);
    _label->setVisible(face == Face::noMore);
}

QSize ListFooterRow::sizeHint() const {
    // The empty face keeps a thin 8 px row; the spinner and no-more faces take 44 px.
    return {100, _face == Face::nothing ? 8 : 44};
}

// --- SlowModeRing --------------------------------------------------------------------------------

SlowModeRing::SlowModeRing(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("slowModeRing"));
    setFixedSize(40, 40);
}

void SlowModeRing::setState(int intervalSeconds, int remainingSeconds) {
    _interval = intervalSeconds;
    _remaining = remainingSeconds;
    update();
}

double SlowModeRing::progress() const {
    // The share of the interval already waited, clamped to 0..1; an interval below 1 counts as
    // complete. Example: interval 30 and 12 remaining give 18 / 30 = 0.6.
    return _interval < 1 ? 1 : std::clamp(double(_interval - _remaining) / _interval, 0.0, 1.0);
}

void SlowModeRing::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by 2.5 px, half the 3 px pen plus 1 px, so the stroke stays inside the 40 px widget.
    const QRectF r = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    p.setPen(QPen(t.outlineVariant, 3));
    p.drawEllipse(r);
    p.setPen(QPen(t.primary, 3, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree: the arc starts at the top (90°), and the negative
    // span runs clockwise, so a progress of 0.6 sweeps 216°.
    p.drawArc(r, 90 * 16, -int(progress() * 360 * 16));
    QFont f = font();
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(t.onSurface);
    p.drawText(rect(), Qt::AlignCenter, QString::number(_remaining));
}

// --- RetryBanner ---------------------------------------------------------------------------------

RetryBanner::RetryBanner(Kind kind, QWidget* parent) : QWidget(parent), _kind(kind) {
    setObjectName(kind == Kind::error ? QStringLiteral("enterErrorBanner")
                                      : QStringLiteral("pageInfoBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(40, 8, 8, 8);
    _text = new QLabel(this);
    _text->setTextFormat(Qt::PlainText);
    // Error banners wrap to at most four lines; the info banner keeps one line.
    _text->setWordWrap(kind == Kind::error);
    _text->setMaximumHeight(kind == Kind::error ? 4 * fontMetrics().lineSpacing() + 4
                                                : fontMetrics().lineSpacing() + 4);
    row->addWidget(_text, 1);
    _retry = new Button(l10n().retry(), Button::Kind::Text, this);
    _retry->setObjectName(QStringLiteral("bannerRetry"));
    followLanguage(this, [this] { _retry->setText(l10n().retry()); });
    row->addWidget(_retry);
    connect(_retry, &QAbstractButton::clicked, this, &RetryBanner::retry);
}

void RetryBanner::setText(const QString& text) {
    // The core's or a server's message: shown as it is, never read as markup.
    _text->setText(PlainText::cut(text));
    // The tooltip is built from the whole text, not from the shown one.
    _text->setToolTip(PlainText::toolTip(text));
}

QString RetryBanner::text() const {
    return _text->text();
}

QAbstractButton* RetryBanner::retryButton() const {
    return _retry;
}

void RetryBanner::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    // Both kinds use their accent color at 14% opacity for the background and at full strength for
    // the icon.
    QColor fill = _kind == Kind::error ? t.error : t.status.warning;
    fill.setAlphaF(0.14);
    p.fillRect(rect(), fill);
    // The icon sits in the 40 px left margin, centred vertically.
    ChatIcons::paint(p, _kind == Kind::error ? ChatIcon::Error : ChatIcon::Warning,
                     QRectF(12, height() / 2.0 - 10, 20, 20),
                     _kind == Kind::error ? t.error : t.status.warning);
}

// --- ReplyBar ------------------------------------------------------------------------------------

ReplyBar::ReplyBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("replyBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 6, 8, 6);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    _name = new StyledLabel(
        QString(), [](const ThemeTokens& t) { return small(t, t.primary, 600); }, this);
    _snippet = new StyledLabel(
        QString(), [](const ThemeTokens& t) { return small(t, t.onSurfaceVariant); }, this);
    _snippet->setObjectName(QStringLiteral("replySnippet"));
    // One line cut to whatever room the bar has when it is laid out, not when the reply was set.
    _snippet->setElideMode(Qt::ElideRight);
    _name->setElideMode(Qt::ElideRight);
    column->addWidget(_name);
    column->addWidget(_snippet);
    row->addLayout(column, 1);
    auto* close = new IconButton(Icon::Close, 18, this);
    close->setObjectName(QStringLiteral("replyBarClose"));
    row->addWidget(close);
    connect(close, &QAbstractButton::clicked, this, &ReplyBar::closed);
}

void ReplyBar::setReply(const QString& name, const QString& snippet) {
    _name->setText(l10n().replyingTo(name));
    _name->setToolTip(PlainText::toolTip(name));
    _fullSnippet = snippet;
    // Newlines become spaces so the snippet reads as one line; snippet() still returns the text as
    // given, newlines included.
    _snippet->setText(PlainText::cut(QString(snippet).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    _snippet->setToolTip(PlainText::toolTip(snippet));
}

QString ReplyBar::name() const {
    return _name->text();
}

QString ReplyBar::snippet() const {
    return _fullSnippet;
}

void ReplyBar::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.fillRect(rect(), t.surface);
    // A 3 px accent bar with 8 px clear above and below it.
    p.fillRect(QRect(10, 8, 3, height() - 16), t.primary);
}

// --- EmojiPanel ----------------------------------------------------------------------------------

EmojiPanel::EmojiPanel(QWidget* field, QWidget* parent) : QWidget(parent), _field(field) {
    setObjectName(QStringLiteral("emojiPanel"));
    setFixedHeight(kHeight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Neither a Tab stop of its own nor a taker of the emoji buttons' clicks: the panel keeps the keyboard.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* grid = new QWidget(scroll);
    auto* layout = new QGridLayout(grid);
    layout->setSpacing(2);
    // Every code point in each inclusive range becomes one button, in table order.
    static const char32_t ranges[][2] = {{0x1F600, 0x1F64F}, {0x1F90C, 0x1F92F}, {0x1F44D, 0x1F450},
                                         {0x2764, 0x2764},   {0x1F389, 0x1F38A}, {0x1F525, 0x1F525}};
    int n = 0;
    for (const auto& range : ranges) {
        for (char32_t c = range[0]; c <= range[1]; ++c) {
            // A string made from the one code point c.
            const QString emoji = QString::fromUcs4(&c, 1);
            auto* button = new Button(emoji, Button::Kind::Text, grid);
            // The buttons are numbered in order from 0 across all ranges.
            button->setObjectName(QStringLiteral("emoji%1").arg(n));
            button->setFixedSize(40, 40);
            // A click picks the emoji and leaves the keyboard with the panel, so that the next key is
            // typed after it (a space included) instead of pressing the emoji again; Tab still reaches it.
            button->setFocusPolicy(Qt::TabFocus);
            connect(button, &QAbstractButton::clicked, this, [this, emoji] { emit picked(emoji); });
            // Nine columns: button n goes to row n / 9 and column n % 9, so n = 19 lands in row 2,
            // column 1.
            layout->addWidget(button, n / 9, n % 9);
            ++n;
        }
    }
    scroll->setWidget(grid);
    outer->addWidget(scroll);
}

void EmojiPanel::keyPressEvent(QKeyEvent* event) {
    // Keys no emoji button took: the panel's own Escape, and typing, which belongs in the field.
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        event->accept();
        return;
    }
    // Other keys go to the input field, and the panel accepts those that typeInto reports it took;
    // the rest reach QWidget.
    if (KeyboardReturn::typeInto(_field, event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Adds the empty chat's icon and title to the given column and returns the title label.
StyledLabel* addEmptyStateHead(QWidget* empty, QVBoxLayout* column) {
    auto* icon = new ChatIconButton(ChatIcon::ChatOutline, 64, 64, empty);
    icon->setColors([](const ThemeTokens& t) { return t.onSurfaceVariant; });
    // The icon is only decoration: mouse events pass through it to the widget beneath.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new StyledLabel(
        l10n().noMoreMessages(),
        [](const ThemeTokens& t) {
            TextStyle s = t.bodyLarge;
            s.color = t.onSurfaceVariant;
            return s;
        },
        empty);
    // The title's text is reset on each language change.
    followLanguage(title, [title] { title->setText(l10n().noMoreMessages()); });
    column->addWidget(title, 0, Qt::AlignHCenter);
    return title;
}
