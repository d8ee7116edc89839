/*
 * MessageBubble paints one chat message row and turns pointer and keyboard input on it into
 * actions. setParams binds a message: it parses the content, bumps a binding counter, rebinds the
 * gesture tracker, takes the signature verdict from a shared cache or schedules one asynchronous
 * lookup, then rebuilds the child views and starts or stops the sending spinner. Geometry comes
 * from BubbleLayout lazily and is cached in two slots, one for the row's own width and one for a
 * width asked about by the layout; anything that changes the look clears both. Mouse events feed
 * BubbleGesture, runGestureStep carries out its decisions, and taps are resolved by BubbleTaps
 * into actions that runTap performs.
 */
#include "pages/chat/bubble/message_bubble.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QTimer>
#include <QToolTip>

#include "common/global.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_net.h"
#include "libso/core_api_storage.h"
#include "pages/chat/bubble/bubble_actions.h"
#include "pages/chat/bubble/bubble_paint.h"
#include "pages/chat/bubble/bubble_services.h"
#include "pages/chat/bubble/bubble_taps.h"
#include "pages/chat/bubble/burn_registry.h"
#include "pages/chat/bubble/message_detail.h"
#include "services/detached.h"
#include "ui/keyboard_return.h"
#include "ui/plain_text.h"
#include "widgets/media/asset_image_widget.h"
#include "widgets/media/asset_video_widget.h"
#include "widgets/media/asset_voice_widget.h"
#include "widgets/media/drag_out.h"
#include "widgets/polls/poll_card.h"
#include "widgets/system_message_view.h"

using namespace BubbleRules;

namespace {

// Message keys whose long text is shown in full. The set is shared by every row, so the state
// survives a row being re-bound to another message while scrolling. Action::toggleExpand flips
// membership.
QSet<QString>& expandedKeys() {
    static QSet<QString> keys;
    return keys;
}

// The core library's signature verdict per message key and content, asked once.
QHash<QString, bool>& signatureVerdicts() {
    // A value of true means the signature check failed. Entries are added only by askSignature,
    // after a readable answer.
    static QHash<QString, bool> verdicts;
    return verdicts;
}

// The messages whose verdict has been asked for and not yet answered.
QSet<QString>& signatureQuestions() {
    // Guards against a second lookup while the first is still awaited; the key is removed whether
    // or not the answer was usable.
    static QSet<QString> asked;
    return asked;
}

// The content's hash is part of the key, so a message whose content changes under the same key
// gets its own verdict. Example: key "k1" with content hashing to 42 gives "k1|42";
// setSignatureFailedForTest matches on the "k1|" prefix.
QString verdictKey(const Message& m) {
    return m.messageKey() + QLatin1Char('|') + QString::number(qHash(m.content));
}

// Padding around a system message: its text starts at (16, 6) and the row is the text height plus
// 12.
constexpr int kSystemPadH = 16;
constexpr int kSystemPadV = 6;

// The strings are taken by value so the coroutine frame owns them while runDetached keeps it
// running after the tap handler returns.
QCoro::Task<void> retryDownload(QString clientMessageId, QString senderId) {
    co_await CoreApi::Net::retryDownload(std::move(clientMessageId), std::move(senderId));
}

}  // namespace

// The three timers are children of the bubble, so they stop and are deleted with it.
MessageBubble::MessageBubble(QWidget* parent)
    : QWidget(parent),
      _tapTimer(new QTimer(this)),
      _holdTimer(new QTimer(this)),
      _spinTimer(new QTimer(this)) {
    // Height-for-width lets the list ask heightForWidth() for the row's height at a given width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A click on a message (a tap, its menu, a reaction, a picture) leaves the keyboard in the field the
    // user types in; the row takes it only while it holds a text selection, for the copy keys.
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // At 80 ms per tick and 30 degrees per step, the spinner turns once every 12 ticks, 960 ms;
    // only the status mark is repainted, and a hidden row does not advance.
    _spinTimer->setInterval(80);
    connect(_spinTimer, &QTimer::timeout, this, [this] {
        if (isVisible()) {
            _spinAngle = (_spinAngle + 30) % 360;
            update(geometryNow().statusMark);
        }
    });
    _tapTimer->setSingleShot(true);
    _holdTimer->setSingleShot(true);
    // Both timers feed their expiry back into the gesture tracker, which decides what the wait
    // meant.
    connect(_tapTimer, &QTimer::timeout, this, [this] { runGestureStep(_gesture.secondTapWaitElapsed()); });
    connect(_holdTimer, &QTimer::timeout, this, [this] { runGestureStep(_gesture.holdElapsed()); });
}

MessageBubble::~MessageBubble() = default;

void MessageBubble::setParams(MessageBubbleParams params) {
    _params = std::move(params);
    _content = _params.message.parsedContent();
    // Bumping the binding makes any deferred lookup scheduled for the previous message drop
    // itself.
    ++_binding;
    _gesture.bind(_params.selectedMessages);
    // Rebinding may cancel a pending hold or second-tap wait, so timers the gesture no longer
    // expects are stopped.
    settleGestureTimers();
    // Reset first so a reused row does not keep the previous message's warning while its own
    // verdict is unknown.
    _signatureFailed = false;
    const auto verdict = signatureVerdicts().constFind(verdictKey(_params.message));
    if (verdict != signatureVerdicts().constEnd()) {
        _signatureFailed = verdict.value();
    } else if (!_params.isMe && kindOf(_params.message) != Kind::System && !isGone(_params.message)) {
        // One local detail read per message, after the row is bound, so binding stays cheap.
        QTimer::singleShot(0, this, [this, binding = _binding] {
            if (binding == _binding) {
                lookUpSignature();
            }
        });
    }
    // The cached layout belongs to the previous message, so it is dropped before the child views
    // are rebuilt for the new one.
    invalidateLayout();
    rebuildSystemView();
    rebuildPollCard();
    rebuildAvatars();
    rebuildMedia();
    const QString& status = _params.message.status;
    // Only the user's own messages still sending or pending spin; the stop branch keeps a reused
    // row from spinning for a delivered message.
    if (_params.isMe && (status == QLatin1String("sending") || status == QLatin1String("pending"))) {
        _spinTimer->start();
    } else {
        _spinTimer->stop();
    }
    updateGeometry();
    update();
}

// Runs from the deferred timer, so by now the same verdict may have been cached or asked for by
// another row.
void MessageBubble::lookUpSignature() {
    // One question per message at a time: rows re-bound while scrolling do not ask again.
    const QString key = verdictKey(_params.message);
    if (signatureQuestions().contains(key) || signatureVerdicts().contains(key)) {
        return;
    }
    runDetached(askSignature(QPointer<MessageBubble>(this), _params.message), "signature verdict");
}

// The bubble is held through a QPointer and the message by value, so the answer can land after the
// row was destroyed or re-bound. failed stays empty when the reply is not ok, has no data or
// throws; nothing is cached then and a later bind asks again.
QCoro::Task<void> MessageBubble::askSignature(QPointer<MessageBubble> bubble, Message m) {
    const QString key = verdictKey(m);
    signatureQuestions().insert(key);
    std::optional<bool> failed;
    try {
        const RespData<QJsonObject> reply =
            co_await CoreApi::Storage::getMessageDetailAsync(m.senderId, m.chatId, m.clientMessageId);
        if (reply.ok() && reply.data) {
            const MessageDetail detail = MessageDetail::fromJson(*reply.data);
            // A message with no fingerprint counts as passing; only a present fingerprint that
            // does not validate counts as failed.
            failed = !detail.fingerprint.isEmpty() && !detail.valid;
        }
    } catch (const std::exception&) {
        // An unreadable detail marks nothing; the details sheet shows the failure when opened.
    }
    // Removed before the early return so an unusable answer does not block a later question for
    // the same key.
    signatureQuestions().remove(key);
    if (!failed) {
        co_return;
    }
    signatureVerdicts().insert(key, *failed);
    // The row may show another message by now, or this one again after a re-bind.
    if (bubble && verdictKey(bubble->_params.message) == key) {
        bubble->applySignatureVerdict(*failed);
    }
}

// Relayout happens only when the flag changes, since the verdict is part of the layout input.
void MessageBubble::applySignatureVerdict(bool failed) {
    if (failed != _signatureFailed) {
        _signatureFailed = failed;
        invalidateLayout();
        update();
    }
}

// Changes only verdicts already cached for that message key, under any content hash; rows already
// on screen keep their flag until bound again.
void MessageBubble::setSignatureFailedForTest(const QString& messageKey, bool failed) {
    for (auto it = signatureVerdicts().begin(); it != signatureVerdicts().end(); ++it) {
        if (it.key().startsWith(messageKey + QLatin1Char('|'))) {
            it.value() = failed;
        }
    }
}

bool MessageBubble::isExpanded(const Message& message) {
    return expandedKeys().contains(message.messageKey());
}

// Collects everything BubbleLayout needs; window size from params is used when positive, otherwise
// the live window's size.
BubbleLayoutInput MessageBubble::layoutInput() const {
    BubbleLayoutInput in;
    in.message = &_params.message;
    in.content = _content;
    in.isMe = _params.isMe;
    in.isGroup = _params.isGroup;
    in.senderName = _params.senderName;
    in.replyToMessage = _params.replyToMessage;
    in.replyToSenderName = _params.replyToSenderName;
    in.windowWidth = _params.windowWidth > 0 ? _params.windowWidth : window()->width();
    in.windowHeight = _params.windowHeight > 0 ? _params.windowHeight : window()->height();
    in.panelWidth = _params.panelWidth;
    in.expanded = isExpanded(_params.message);
    in.burnTriggered = BurnRegistry::isTriggered(_params.message);
    in.signatureFailed = _signatureFailed;
    in.currentUserId = Global::currentUserId;
    in.now = BubbleServices::current().now();
    in.baseFont = font();
    if (_pollCard) {
        // The poll's height comes from the live card at layout time; 40 is used once the card is
        // gone.
        in.pollHeight = [card = _pollCard](int w) { return card ? card->heightForWidth(w) : 40; };
    }
    return in;
}

// Clears both the own-width and the measured-width layouts.
void MessageBubble::invalidateLayout() {
    _geometry.reset();
    _measured.reset();
}

// System rows skip BubbleLayout: the label's height for the inner width, its size hint when the
// label reports no height-for-width (-1), or the wrapped text at 12 pt before a system view
// exists. Example: w = 300 gives inner 268; h = 20 gives a row 32 high.
const BubbleGeometry& MessageBubble::geometryFor(int w) const {
    auto build = [&]() {
        if (kindOf(_params.message) == Kind::System) {
            BubbleGeometry g;
            g.mode = BubbleGeometry::Mode::System;
            const int inner = std::max(1, w - 2 * kSystemPadH);
            int h = 0;
            if (_system) {
                h = _system->label()->heightForWidth(inner);
                if (h < 0) {
                    h = _system->label()->sizeHint().height();
                }
            } else {
                h = BubbleLayout::wrappedHeight(_content.text, BubbleLayout::font(font(), 12), inner, 0);
            }
            g.content = QRect(kSystemPadH, kSystemPadV, inner, std::max(h, 1));
            g.bubble = g.content;
            g.height = std::max(h, 1) + 2 * kSystemPadV;
            return g;
        }
        return BubbleLayout::layout(layoutInput(), w);
    };
    // Either layout serves whatever asked for it: a height measured before the row took its width is
    // the one it paints with.
    if (_geometry && _geometryWidth == w) {
        return *_geometry;
    }
    if (_measured && _measuredWidth == w) {
        return *_measured;
    }
    // Widths other than the current one overwrite the single measured slot; only one such width is
    // remembered at a time.
    if (w == width()) {
        _geometry = build();
        _geometryWidth = w;
        return *_geometry;
    }
    _measured = build();
    _measuredWidth = w;
    return *_measured;
}

int MessageBubble::heightForWidth(int w) const {
    return geometryFor(w).height;
}

QSize MessageBubble::sizeHint() const {
    // Before the row has a width, 600 stands in as the width to measure at.
    const int w = width() > 0 ? width() : 600;
    return {w, heightForWidth(w)};
}

const BubbleGeometry& MessageBubble::geometryNow() const {
    return geometryFor(width());
}

void MessageBubble::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

// Both a new language and a new font change text measurements, so layout, system view and children
// are redone.
void MessageBubble::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) {
        invalidateLayout();
        rebuildSystemView();
        placeChildren();
        updateGeometry();
        update();
    }
}

// Selection bounds are offsets into the parsed content text; mid() takes from the start for to −
// from characters.
QString MessageBubble::selectedText() const {
    if (!_gesture.hasTextSelection()) {
        return {};
    }
    return _content.text.mid(_gesture.selectionFrom(), _gesture.selectionTo() - _gesture.selectionFrom());
}

// Only text laid out in the body can be selected; the whole content length is selected.
void MessageBubble::selectAll() {
    if (geometryNow().body.layout) {
        _gesture.selectAllText(static_cast<int>(_content.text.size()));
        update();
    }
}

void MessageBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    BubblePaintState state;
    state.message = &_params.message;
    state.content = &_content;
    state.isMe = _params.isMe;
    state.highlighted = _params.isHighlighted;
    state.selectionStart = _gesture.selectionFrom();
    state.selectionEnd = _gesture.selectionTo();
    state.hasSystemView = _system != nullptr;
    state.hasPollCard = _pollCard != nullptr;
    // Media counts only while visible relative to this row, so a hidden media widget lets the
    // painter draw the content itself.
    state.hasMediaView = _media != nullptr && _media->isVisibleTo(this);
    state.spinAngle = _spinAngle;
    BubblePaint::paint(painter, *this, geometryNow(), state);
}

bool MessageBubble::inBubbleArea(const QPoint& pos) const {
    const BubbleGeometry& g = geometryNow();
    // The status mark may lie outside the bubble rectangle and still counts as part of the
    // message.
    return g.bubble.contains(pos) || g.statusMark.contains(pos);
}

// Called after each gesture step so timers run exactly while the gesture still waits on them.
void MessageBubble::settleGestureTimers() {
    if (!_gesture.holdArmed()) {
        _holdTimer->stop();
    }
    if (!_gesture.secondTapAwaited()) {
        _tapTimer->stop();
    }
}

void MessageBubble::runGestureStep(const BubbleGesture::Decision& decision) {
    settleGestureTimers();
    using Step = BubbleGesture::Step;
    switch (decision.step) {
        case Step::tap:
            tapAt(decision.at);
            return;
        case Step::singleTap:
            runTap(BubbleTaps::singleTap(_params.message));
            return;
        case Step::longPress:
            openMenuOrMultiSelect();
            return;
        case Step::openText:
            openSelectableText();
            return;
        case Step::textSelected:
            // A finished selection goes to the system's selection clipboard where one exists, and
            // the row takes focus so copy and select-all keys reach keyPressEvent despite the
            // NoFocus policy.
            if (QClipboard* clip = QApplication::clipboard(); clip && clip->supportsSelection()) {
                clip->setText(selectedText(), QClipboard::Selection);
            }
            setFocus(Qt::MouseFocusReason);
            return;
        default:
            return;
    }
}

void MessageBubble::mousePressEvent(QMouseEvent* event) {
    // Only the left button drives the gesture; others go to the base class.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    const BubbleGeometry& g = geometryNow();
    // The text position is -1 when the press is off the text or the message burns after reading,
    // so such text is never selected.
    const bool onText = g.body.layout && g.content.contains(pos) && !isBurn(_params.message);
    _gesture.press(pos, onText ? g.body.positionAt(QPointF(pos - g.bodyOrigin)) : -1);
    update();
    _holdTimer->start(BubbleServices::current().longPressMs);
}

void MessageBubble::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const BubbleGeometry& g = geometryNow();
    const auto textAt = [&g](const QPoint& at) { return g.body.positionAt(QPointF(at - g.bodyOrigin)); };
    const BubbleGesture::Decision step = _gesture.move(pos, QApplication::startDragDistance(), textAt);
    // A drag step is consumed only when a drag actually starts; otherwise the move falls through
    // to cursor and tooltip handling.
    if (step.step == BubbleGesture::Step::drag && dragOutFrom(step.at)) {
        return;
    }
    // While text is being selected the hold timer is settled so a long press does not open the
    // menu.
    if (step.step == BubbleGesture::Step::selectText) {
        settleGestureTimers();
        update();
        return;
    }
    // Links show their address before they are opened; every tappable part shows the hand.
    const auto link = g.body.layout ? g.body.linkAt(QPointF(pos - g.bodyOrigin)) : std::nullopt;
    if (link) {
        setCursor(Qt::PointingHandCursor);
        QToolTip::showText(event->globalPosition().toPoint(), PlainText::toolTip(link->url), this);
        return;
    }
    QToolTip::hideText();
    // Tappable parts get the hand, plain body text the text cursor, everything else the default.
    const bool tappable =
        g.quote.contains(pos) || g.statusMark.contains(pos) || g.timeLine.contains(pos) ||
        g.expandLink.contains(pos) || g.linkCard.contains(pos) || g.cover.contains(pos) ||
        std::any_of(g.chips.begin(), g.chips.end(), [&](const QRect& r) { return r.contains(pos); });
    if (tappable) {
        setCursor(Qt::PointingHandCursor);
    } else if (g.body.layout && g.content.contains(pos)) {
        setCursor(Qt::IBeamCursor);
    } else {
        unsetCursor();
    }
}

bool MessageBubble::dragOutFrom(const QPoint& pressPos) {
    const Message& m = _params.message;
    // BubbleTaps decides whether this press point may start a drag for this message.
    if (!BubbleTaps::dragStartsAt(geometryNow(), m, pressPos)) {
        return false;
    }
    // The choice as it stands when the drag starts, not as it stood when the row was bound.
    const std::optional<QList<Message>> chosen = _gesture.startDrag();
    settleGestureTimers();
    const QRect content = geometryNow().content;
    // The content as the bubble shows it follows the pointer.
    const QPixmap image = _media ? _media->grab() : grab(content);
    DragOut::start(this, m, chosen, image);
    return true;
}

void MessageBubble::mouseReleaseEvent(QMouseEvent* event) {
    // Non-left releases become pass and are handed to the base class.
    const BubbleGesture::Decision step = event->button() == Qt::LeftButton
                                             ? _gesture.release(event->position().toPoint())
                                             : BubbleGesture::Decision{BubbleGesture::Step::pass, {}};
    if (step.step == BubbleGesture::Step::pass) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (step.step != BubbleGesture::Step::textSelected) {
        update();
    }
    runGestureStep(step);
}

void MessageBubble::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        runGestureStep(_gesture.doubleClick());
    }
}

void MessageBubble::contextMenuEvent(QContextMenuEvent* event) {
    // Secondary click anywhere on the row, and the keyboard's menu key.
    event->accept();
    runGestureStep(_gesture.secondaryClick());
}

void MessageBubble::keyPressEvent(QKeyEvent* event) {
    // The copy key is accepted even with nothing selected, and an empty selection leaves the
    // clipboard unchanged.
    if (event->matches(QKeySequence::Copy)) {
        const QString selected = selectedText();
        if (!selected.isEmpty()) {
            QApplication::clipboard()->setText(selected);
        }
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    // Escape lets go of the selection and the keyboard; typing goes on in the field typed in last.
    if (event->key() == Qt::Key_Escape && _gesture.clearTextSelection()) {
        update();
        KeyboardReturn::giveTo(KeyboardReturn::lastField(window()));
        event->accept();
        return;
    }
    // Keys the row does not use are typed into the field last typed in, so typing continues after
    // clicking a message.
    if (KeyboardReturn::typeInto(KeyboardReturn::lastField(window()), event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MessageBubble::leaveEvent(QEvent* event) {
    QToolTip::hideText();
    QWidget::leaveEvent(event);
}

void MessageBubble::tapAt(const QPoint& pos) {
    // The views describe the media child so BubbleTaps can choose an action without knowing the
    // widgets.
    BubbleTaps::Views views;
    if (auto* view = qobject_cast<AssetImageWidget*>(_media.data())) {
        views.imageView = true;
        views.pictureShown = view->look() == AssetImageWidget::Look::Picture;
    }
    if (auto* view = qobject_cast<AssetVideoWidget*>(_media.data())) {
        views.videoShown = view->isVisible();
    }
    if (qobject_cast<AssetVoiceWidget*>(_media.data()) != nullptr) {
        views.voiceControl = AssetVoiceWidget::kHeight;
    }
    views.opensGallery = static_cast<bool>(_params.onImageTap);
    const BubbleTaps::Tap tap = BubbleTaps::tapAt(geometryNow(), _params.message, _content, pos, views);
    // When a double tap may still follow, the tap waits for the double-click interval; the timer's
    // expiry comes back through the gesture tracker.
    if (tap.action == BubbleTaps::Action::awaitDoubleTap) {
        _gesture.awaitSecondTap();
        _tapTimer->start(BubbleServices::current().doubleClickIntervalMs);
        return;
    }
    runTap(tap);
}

void MessageBubble::runTap(const BubbleTaps::Tap& tap) {
    using BubbleTaps::Action;
    const Message& m = _params.message;
    // A tap may mark a burn message read in addition to its main action.
    if (tap.alsoMarkBurnRead) {
        BurnRegistry::markRead(m, tap.burnTtl);
    }
    switch (tap.action) {
        case Action::none:
        case Action::awaitDoubleTap:
            return;
        case Action::messageDetail:
            showMessageDetail();
            return;
        case Action::failureSheet:
            showFailureSheet();
            return;
        case Action::markBurnRead:
            BurnRegistry::markRead(m, tap.burnTtl);
            return;
        case Action::revealBurnVideo:
            BurnRegistry::revealVideo(m);
            return;
        case Action::quote:
            if (_params.onQuoteTap) {
                _params.onQuoteTap();
            }
            return;
        case Action::reaction:
            toggleReaction(tap.emoji);
            return;
        case Action::toggleExpand: {
            const QString key = m.messageKey();
            // remove() returns false when the key was absent, which then inserts it, flipping the
            // state.
            if (!expandedKeys().remove(key)) {
                expandedKeys().insert(key);
            }
            invalidateLayout();
            placeChildren();
            updateGeometry();
            update();
            // The key lets the list re-measure this message's row after its height changed.
            emit heightInvalidated(key);
            return;
        }
        case Action::openUrl:
            openUrl(tap.url);
            return;
        case Action::downloadAgain:
            runDetached(retryDownload(m.clientMessageId, m.senderId), "retry download");
            return;
        case Action::openFile:
            BubbleActions::openFile(this, m);
            return;
        case Action::openUser:
            openUserDetail(tap.userId, tap.name);
            return;
        case Action::openGallery:
            _params.onImageTap();
            return;
        case Action::imageView:
            if (auto* view = qobject_cast<AssetImageWidget*>(_media.data())) {
                view->tap();
            }
            return;
        case Action::videoView:
            if (auto* view = qobject_cast<AssetVideoWidget*>(_media.data())) {
                view->tap();
            }
            return;
        case Action::voiceControl:
            if (auto* view = qobject_cast<AssetVoiceWidget*>(_media.data())) {
                view->tapControl();
            }
            return;
        case Action::menu:
            showMessageMenu();
            return;
        case Action::multiSelect:
            if (_params.onEnterMultiSelect) {
                _params.onEnterMultiSelect();
            }
            return;
    }
}

void MessageBubble::openMenuOrMultiSelect() {
    runTap(BubbleTaps::longPress(geometryNow(), _params.message));
}

void MessageBubble::openUrl(const QString& url) {
    // Only web addresses leave the window: any other scheme could start a local program.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        return;
    }
    BubbleServices::current().openUrl(parsed);
}

void MessageBubble::openUserDetail(const QString& userId, const QString& name) {
    if (BubbleServices::current().openUserDetail) {
        // An empty display name falls back to the user id.
        BubbleServices::current().openUserDetail(this, userId, name.isEmpty() ? userId : name);
    }
}

void MessageBubble::toggleReaction(const QString& emoji) {
    BubbleActions::toggleReaction(_params.message, emoji);
}

void MessageBubble::openSelectableText() {
    BubbleActions::openSelectableText(this, _content.text);
}

void MessageBubble::showMessageMenu() {
    // menuOpens decides per message whether a menu is offered at all.
    if (!menuOpens(_params.message)) {
        return;
    }
    BubbleActions::showMessageMenu(this);
}

void MessageBubble::showMessageDetail() {
    BubbleActions::showMessageDetail(this, _params.message, _params.isMe);
}

void MessageBubble::showFailureSheet() {
    BubbleActions::showFailureSheet(this);
}
