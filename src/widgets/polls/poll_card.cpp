/*
 * Draws a poll as a card: title, optional description, a state line when inactive, one row per
 * option, a vote count and an optional close time. layoutFor measures all of these and caches them
 * for one width. rebuild recomputes the PollCardModel from the poll, drops the cached layout,
 * shows a spinner while no poll is known and emits heightChanged when the height moves; it runs
 * after a change of poll, close permission, language or font, and at expiry. Presses map to
 * targets (title, close or option index), and a tap acts only when press and release hit the same
 * target. Votes and closing go through act, which marks the card busy and, when the card has no
 * message, reloads the poll.
 */
#include "widgets/polls/poll_card.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <limits>

#include "common/global.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_misc.h"
#include "services/detached.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "theme/theme_tokens.h"
#include "ui/spinner.h"
#include "ui/ui_clock.h"
#include "util/toast.h"
#include "widgets/polls/poll_glyphs.h"
#include "widgets/polls/poll_services.h"

namespace {

constexpr int kPad = 12;
constexpr int kGap = 6;
constexpr int kLoadingHeight = 40;
// Option targets are row indices from 0 up, so the special targets are negative.
constexpr int kTitleTarget = -1;
constexpr int kCloseTarget = -2;
constexpr int kNoTarget = -100;

QFont sized(const QFont& base, int px, int weight = QFont::Normal) {
    QFont f(base);
    f.setPixelSize(px);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

}  // namespace

// The card's parts at one width: lines already wrapped, rectangles relative to the card.
struct PollCard::Layout {
    // -1 means no width has been measured yet; rebuild reads this field to measure the same width
    // again.
    int width = -1;
    int height = kLoadingHeight;
    QFont titleFont, bodyFont, optionFont, ownFont, smallFont, smallStrong;
    QRect titleTarget;
    QRect pollIcon, chevron;
    PollText::Lines title;
    QPoint titleAt;
    PollText::Lines description;
    QPoint descriptionAt;
    QRect stateLine;
    // Parallel lists with one entry per model row, in the order of _model.rows; paintEvent indexes
    // all of them together.
    QList<QRect> rows;
    QList<PollText::Lines> rowText;
    QList<QString> rowNumbers;
    QRect footer;
    QRect close;
    QRect clockIcon, closeTimeText;
};

PollCard::PollCard(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);
    setObjectName(QStringLiteral("pollCard"));
    rebuild();
}

// Starts the detail fetch for a poll known only by sender and id; the card shows the spinner until
// it returns.
PollCard::PollCard(QString senderId, QString pollId, QWidget* parent) : PollCard(parent) {
    _senderId = std::move(senderId);
    _pollId = std::move(pollId);
    runDetached(loadDetail(), "poll card load");
}

PollCard::~PollCard() = default;

QString PollCard::senderId() const {
    // Once a message is set, its ids take precedence over the ones given to the constructor.
    return _message ? _message->senderId : _senderId;
}

QString PollCard::pollId() const {
    return _message ? _message->clientMessageId : _pollId;
}

QString PollCard::groupId() const {
    return _message ? _message->chatId : QString();
}

PollCardModel PollCard::model() const {
    return _model;
}

void PollCard::setMessage(const Message& message, bool mayClose) {
    // The same message arriving again with unchanged content, chat and close permission rebuilds
    // nothing.
    const bool sameMessage = _message && _message->messageKey() == message.messageKey();
    if (sameMessage && _message->content == message.content && _message->chatId == message.chatId &&
        mayClose == _mayClose) {
        return;
    }
    _message = message;
    _mayClose = mayClose;
    // The content is parsed afresh, and a message without a poll turns the card back to its
    // spinner.
    setPoll(message.parsedContent().poll);
}

void PollCard::setMayClose(bool mayClose) {
    if (mayClose == _mayClose) {
        return;
    }
    _mayClose = mayClose;
    rebuild();
}

void PollCard::setPoll(std::optional<PollContent> poll) {
    _poll = std::move(poll);
    rebuild();
}

void PollCard::rebuild() {
    // Read before the reset, so a height change can be detected and the same width measured again.
    const int oldHeight = _layout ? _layout->height : -1;
    const int width = _layout ? _layout->width : -1;
    if (_poll) {
        _model = PollCardModel::make(*_poll, _message ? _message->senderId : QString(), Global::currentUserId,
                                     PollServices::current().nowMs());
        // The model may offer closing, but the card shows it only when setMessage or setMayClose
        // allowed it.
        _model.showClose = _model.showClose && _mayClose;
    } else {
        _model = {};
    }
    // Dropped so layoutFor below measures the new model; painting and hit tests would otherwise
    // use stale rows.
    _layout.reset();
    if (!_poll) {
        if (!_spinner) {
            _spinner = new Spinner(24, 2.5, this);
        }
        // Centred in the 40 pixel loading height: (40 - 24) / 2 = 8 from the top.
        _spinner->setGeometry((this->width() - 24) / 2, (kLoadingHeight - 24) / 2, 24, 24);
        _spinner->show();
    } else if (_spinner) {
        delete _spinner;
    }
    // Every rebuild reschedules, which also voids any earlier timer through the generation
    // counter.
    scheduleExpiry();
    // Without a known width, the widget's current width is used; a width of 0 or less yields the
    // loading height.
    const int newHeight = layoutFor(width > 0 ? width : this->width()).height;
    updateGeometry();
    update();
    if (oldHeight != newHeight) {
        emit heightChanged();
    }
}

void PollCard::scheduleExpiry() {
    // Incremented before the early return, so a poll that became inactive or lost its close time
    // also voids a pending timer.
    const quint64 generation = ++_expiryGeneration;
    if (!_poll || !_model.active || _model.closeTime <= 0) {
        return;
    }
    // Expired means the close time lies before now: the first millisecond after it.
    const qint64 wait = _model.closeTime - PollServices::current().nowMs() + 1;
    // Clamped to one day so the int cannot overflow; a longer wait rebuilds after a day and
    // schedules again. Example: a close time 5000 ms ahead waits 5001 ms, and one already past
    // waits 0.
    const int ms = static_cast<int>(std::clamp<qint64>(wait, 0, 24LL * 3600 * 1000));
    UiClock::current().singleShot(ms, this, [this, generation] {
        if (generation == _expiryGeneration) {
            rebuild();
        }
    });
}

const PollCard::Layout& PollCard::layoutFor(int w) const {
    // Only one width is cached: measuring another width replaces the cache, and painting measures
    // the widget's width again afterwards.
    if (_layout && _layout->width == w) {
        return *_layout;
    }
    auto l = std::make_unique<Layout>();
    l->width = w;
    if (!_poll || w <= 0) {
        l->height = kLoadingHeight;
        _layout = std::move(l);
        return *_layout;
    }
    const QFont base = font();
    l->titleFont = sized(base, 15, QFont::DemiBold);
    l->bodyFont = sized(base, 13);
    l->optionFont = sized(base, 14);
    l->ownFont = sized(base, 14, QFont::DemiBold);
    l->smallFont = sized(base, 12);
    l->smallStrong = sized(base, 12, QFont::Medium);
    // Widths smaller than the padding still give an inner width of at least 1 pixel for wrapping.
    const int inner = std::max(1, w - 2 * kPad);
    int y = kPad;

    // Title row: icon, up to three lines, chevron; the whole row is one target.
    l->pollIcon = QRect(kPad, y + 1, 18, 18);
    // 24 pixels for the icon and its gap, 20 for the chevron.
    const int titleW = std::max(1, inner - 24 - 20);
    l->title = PollText::wrap(_poll->title, l->titleFont, titleW, 3);
    l->titleAt = QPoint(kPad + 24, y);
    l->chevron = QRect(w - kPad - 16, y + 1, 16, 18);
    const int titleH = std::max(20, l->title.height);
    // The target starts at the card's top edge and spans its full width, padding included.
    l->titleTarget = QRect(0, 0, w, y + titleH + 4);
    y += titleH + kGap;

    if (!_poll->description.isEmpty()) {
        l->description = PollText::wrap(_poll->description, l->bodyFont, inner, 5);
        l->descriptionAt = QPoint(kPad, y);
        y += l->description.height + kGap;
    }
    // A closed or expired poll gets a state line; paintEvent tells the two apart by _model.closed.
    if (!_model.active) {
        l->stateLine = QRect(kPad, y, inner, QFontMetrics(l->smallStrong).height());
        y += l->stateLine.height() + kGap;
    }
    y += 2;
    for (const PollCardModel::Row& row : _model.rows) {
        const QFont& f = row.own ? l->ownFont : l->optionFont;
        QString numbers;
        int numbersW = 0;
        if (_model.showNumbers) {
            // Example: 40 percent and 6 votes give "40%  6", and that text's width plus 10 is
            // taken from the option text's width.
            numbers = QStringLiteral("%1%  %2").arg(row.percent).arg(row.count);
            numbersW = QFontMetrics(l->smallStrong).horizontalAdvance(numbers) + 10;
        }
        const PollText::Lines text = PollText::wrap(row.text, f, std::max(1, inner - 20 - numbersW), 3);
        // At least 36 pixels tall, otherwise the text plus 8 pixels above and below.
        const int h = std::max(36, text.height + 16);
        l->rows.append(QRect(kPad, y, inner, h));
        l->rowText.append(text);
        l->rowNumbers.append(numbers);
        y += h + kGap;
    }
    y += 2;
    const int small = QFontMetrics(l->smallStrong).height();
    l->footer = QRect(kPad, y, inner, small);
    if (_model.showClose) {
        const int cw = QFontMetrics(l->smallStrong).horizontalAdvance(l10n().closePoll()) + 8;
        // The close target sits at the right end of the footer line and reaches 4 pixels above and
        // below the text.
        l->close = QRect(kPad + inner - cw, y - 4, cw + 4, small + 8);
    }
    y += small;
    // Only a poll with a close time gets the clock line; otherwise its rectangles stay null, which
    // paintEvent tests.
    if (_model.closeTime > 0) {
        y += kGap;
        l->clockIcon = QRect(kPad, y + (small - 12) / 2, 12, 12);
        l->closeTimeText = QRect(kPad + 18, y, inner - 18, small);
        y += small;
    }
    l->height = y + kPad;
    _layout = std::move(l);
    return *_layout;
}

int PollCard::heightForWidth(int w) const {
    return layoutFor(w).height;
}

QSize PollCard::sizeHint() const {
    // Before the widget has a width, the hint is measured at 320 pixels.
    const int w = width() > 0 ? width() : 320;
    return {w, heightForWidth(w)};
}

QSize PollCard::minimumSizeHint() const {
    return {120, kLoadingHeight};
}

QRect PollCard::optionRect(int index) const {
    return layoutFor(width()).rows.value(index);
}

QRect PollCard::closeRect() const {
    return layoutFor(width()).close;
}

QRect PollCard::titleRect() const {
    return _poll ? layoutFor(width()).titleTarget : QRect();
}

void PollCard::paintEvent(QPaintEvent*) {
    if (!_poll) {
        return;
    }
    const Layout& l = layoutFor(width());
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half-pixel inset keeps the 1 pixel outline inside the widget.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(box, t.card.color);
    p.setPen(QPen(t.outlineVariant, 1));
    p.drawPath(box);

    PollGlyphs::paint(p, PollGlyph::Poll, l.pollIcon, t.primary);
    p.setPen(t.primary);
    PollText::draw(p, l.title, l.titleFont, l.titleAt);
    PollGlyphs::paint(p, PollGlyph::ChevronRight, l.chevron, t.onSurfaceVariant);
    if (!l.description.lines.isEmpty()) {
        p.setPen(t.onSurfaceVariant);
        PollText::draw(p, l.description, l.bodyFont, l.descriptionAt);
    }
    // stateLine is null unless the poll is inactive.
    if (!l.stateLine.isNull()) {
        p.setPen(t.error);
        p.setFont(l.smallStrong);
        p.drawText(l.stateLine, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   _model.closed ? l10n().pollClosed() : l10n().pollExpired());
    }
    for (int i = 0; i < l.rows.size(); ++i) {
        const PollCardModel::Row& row = _model.rows[i];
        const QRectF r = QRectF(l.rows[i]).adjusted(0.75, 0.75, -0.75, -0.75);
        QPainterPath path;
        path.addRoundedRect(r, 8, 8);
        if (row.own) {
            QColor tint = t.primary;
            tint.setAlphaF(0.08);
            p.fillPath(path, tint);
            p.setPen(QPen(t.primary, 1.5));
        } else {
            p.setPen(QPen(t.outline, 1));
        }
        p.drawPath(path);
        const PollText::Lines& text = l.rowText[i];
        // Centres the wrapped text vertically in its row.
        const int top = l.rows[i].top() + (l.rows[i].height() - text.height) / 2;
        p.setPen(t.onSurface);
        PollText::draw(p, text, row.own ? l.ownFont : l.optionFont, QPoint(l.rows[i].left() + 10, top));
        if (!l.rowNumbers[i].isEmpty()) {
            p.setFont(l.smallStrong);
            p.setPen(row.own ? t.primary : t.onSurfaceVariant);
            p.drawText(l.rows[i].adjusted(0, 0, -10, 0),
                       Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, l.rowNumbers[i]);
        }
    }
    p.setFont(l.smallFont);
    p.setPen(t.onSurfaceVariant);
    p.drawText(l.footer, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               l10n().votesCount(_model.totalVotes));
    if (!l.close.isNull()) {
        p.setFont(l.smallStrong);
        // Greyed while a vote or close is in progress.
        p.setPen(_busy ? t.onSurfaceVariant : t.error);
        p.drawText(l.close, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, l10n().closePoll());
    }
    if (!l.clockIcon.isNull()) {
        PollGlyphs::paint(p, PollGlyph::Clock, l.clockIcon, t.onSurfaceVariant);
        p.setFont(l.smallFont);
        p.setPen(t.onSurfaceVariant);
        // Compared at paint time, so the text turns to expired when the expiry timer's rebuild
        // repaints.
        const bool past = PollServices::current().nowMs() > _model.closeTime;
        p.drawText(l.closeTimeText, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   past ? l10n().pollExpired() : PollCardModel::shortDateTime(_model.closeTime));
    }
}

int PollCard::targetAt(const QPoint& pos) const {
    if (!_poll) {
        return kNoTarget;
    }
    const Layout& l = layoutFor(width());
    // Checked in order: title, then close (only when shown), then options.
    if (l.titleTarget.contains(pos)) {
        return kTitleTarget;
    }
    if (!l.close.isNull() && l.close.contains(pos)) {
        return kCloseTarget;
    }
    // Rows count only when the model allows voting; otherwise a press on a row falls through to
    // the bubble.
    if (_model.rowsTappable) {
        for (int i = 0; i < l.rows.size(); ++i) {
            if (l.rows[i].contains(pos)) {
                return i;
            }
        }
    }
    return kNoTarget;
}

void PollCard::mousePressEvent(QMouseEvent* event) {
    _pressed = event->button() == Qt::LeftButton ? targetAt(event->position().toPoint()) : kNoTarget;
    if (_pressed == kNoTarget) {
        // Not ours: the bubble under the card keeps its long press and menu.
        event->ignore();
        return;
    }
    event->accept();
}

void PollCard::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared on every release, so a release without a matching press does nothing.
    const int pressed = std::exchange(_pressed, kNoTarget);
    // A release over another target, or over none, cancels the tap and passes the event on.
    if (pressed == kNoTarget || targetAt(event->position().toPoint()) != pressed) {
        event->ignore();
        return;
    }
    event->accept();
    if (pressed == kTitleTarget) {
        tapTitle();
    } else if (pressed == kCloseTarget) {
        tapClose();
    } else {
        tapOption(pressed);
    }
}

void PollCard::mouseMoveEvent(QMouseEvent* event) {
    if (targetAt(event->position().toPoint()) != kNoTarget) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    // Ignored, so the bubble underneath also sees the moves.
    event->ignore();
}

void PollCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_spinner) {
        _spinner->setGeometry((width() - 24) / 2, (kLoadingHeight - 24) / 2, 24, 24);
    }
}

void PollCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Fonts and texts both feed the layout, so either change rebuilds it.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) {
        rebuild();
    }
}

void PollCard::tapTitle() {
    if (_poll && PollServices::current().openDetail) {
        PollServices::current().openDetail(this, senderId(), pollId());
    }
}

void PollCard::tapOption(int index) {
    // Rejects taps while a request is in flight, and indices outside the current rows.
    if (_busy || !_poll || !_model.rowsTappable || index < 0 || index >= _model.rows.size()) {
        return;
    }
    runDetached(vote(index), "poll vote");
}

void PollCard::tapClose() {
    if (_busy || !_poll || !_model.showClose) {
        return;
    }
    runDetached(closePoll(), "poll close");
}

QCoro::Task<> PollCard::loadDetail() {
    // A later load bumps the generation, so only the newest reply is applied.
    const quint64 generation = ++_loadGeneration;
    QPointer<PollCard> self(this);
    RespData<PollContent> reply;
    try {
        reply = co_await CoreApi::Poll::getDetail(senderId(), pollId());
    } catch (const std::exception&) {
        co_return;  // an unreadable reply changes nothing, like a failed one
    }
    // The card may have been deleted during the wait, so self is checked before any member is
    // read.
    if (!self || generation != _loadGeneration || !reply.ok() || !reply.data) {
        co_return;
    }
    setPoll(*reply.data);
}

QCoro::Task<> PollCard::vote(int index) {
    // index is the row's position in the model and is passed unchanged to the vote request.
    co_await act(CoreApi::Poll::vote(groupId(), senderId(), pollId(), index));
}

QCoro::Task<> PollCard::closePoll() {
    co_await act(CoreApi::Poll::close(groupId(), senderId(), pollId()));
}

// The request is already on its way when this starts; no lambda is held across the wait (g++ 12
// destroys a coroutine's lambda captures twice).
QCoro::Task<> PollCard::act(QCoro::Task<RespStatus> request) {
    // _busy blocks further taps and greys the close text until the reply arrives.
    _busy = true;
    update();
    QPointer<PollCard> self(this);
    RespStatus reply;
    try {
        reply = co_await std::move(request);
    } catch (const std::exception& e) {
        // An exception becomes a failed status with code -1, so the single error path below
        // reports it.
        reply.code = -1;
        reply.message = ServiceTexts::errorText(e);
    }
    if (!self) {
        co_return;
    }
    _busy = false;
    update();
    if (!reply.ok()) {
        showError(this, pollFailureText(reply.code, reply.message));
    }
    // Only a card without a message reloads its detail here; a card with a message changes only
    // when setMessage is called again.
    if (!_message) {
        co_await loadDetail();
    }
}
