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
#include "pages/chat/bubble/bubble_widgets.h"
#include "pages/chat/bubble/burn_registry.h"
#include "pages/chat/bubble/link_preview_cards.h"
#include "pages/chat/bubble/message_detail.h"
#include "services/detached.h"
#include "ui/plain_text.h"
#include "widgets/general_avatar.h"
#include "widgets/media/asset_image_widget.h"
#include "widgets/media/asset_video_widget.h"
#include "widgets/media/asset_voice_widget.h"
#include "widgets/media/drag_out.h"
#include "widgets/polls/poll_card.h"
#include "widgets/system_message_view.h"

using namespace BubbleRules;

namespace {

QSet<QString>& expandedKeys() {
    static QSet<QString> keys;
    return keys;
}

// The core library's signature verdict per message key and content, asked once.
QHash<QString, bool>& signatureVerdicts() {
    static QHash<QString, bool> verdicts;
    return verdicts;
}

// The messages whose verdict has been asked for and not yet answered.
QSet<QString>& signatureQuestions() {
    static QSet<QString> asked;
    return asked;
}

QString verdictKey(const Message& m) {
    return m.messageKey() + QLatin1Char('|') + QString::number(qHash(m.content));
}

constexpr int kSystemPadH = 16;
constexpr int kSystemPadV = 6;

QCoro::Task<void> retryDownload(QString clientMessageId, QString senderId) {
    co_await CoreApi::Net::retryDownload(std::move(clientMessageId), std::move(senderId));
}

}  // namespace

MessageBubble::MessageBubble(QWidget* parent)
    : QWidget(parent),
      _tapTimer(new QTimer(this)),
      _holdTimer(new QTimer(this)),
      _spinTimer(new QTimer(this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    _spinTimer->setInterval(80);
    connect(_spinTimer, &QTimer::timeout, this, [this] {
        if (isVisible()) {
            _spinAngle = (_spinAngle + 30) % 360;
            update(geometryNow().statusMark);
        }
    });
    _tapTimer->setSingleShot(true);
    _holdTimer->setSingleShot(true);
    connect(_tapTimer, &QTimer::timeout, this, [this] {
        if (_pendingTap.x() >= 0) {
            handleBubbleTap();
        }
    });
    connect(_holdTimer, &QTimer::timeout, this, [this] {
        if (_pressed && !_selecting) {
            _held = true;
            openMenuOrMultiSelect();
        }
    });
}

MessageBubble::~MessageBubble() = default;

void MessageBubble::setParams(MessageBubbleParams params) {
    _params = std::move(params);
    _content = _params.message.parsedContent();
    ++_binding;
    cancelGestureTimers();
    _pressed = _held = _selecting = false;
    _selAnchor = _selCursor = -1;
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
    invalidateLayout();
    rebuildSystemView();
    rebuildPollCard();
    rebuildAvatars();
    rebuildMedia();
    const QString& status = _params.message.status;
    if (_params.isMe && (status == QLatin1String("sending") || status == QLatin1String("pending"))) {
        _spinTimer->start();
    } else {
        _spinTimer->stop();
    }
    updateGeometry();
    update();
}

void MessageBubble::lookUpSignature() {
    // One question per message at a time: rows re-bound while scrolling do not ask again.
    const QString key = verdictKey(_params.message);
    if (signatureQuestions().contains(key) || signatureVerdicts().contains(key)) {
        return;
    }
    runDetached(askSignature(QPointer<MessageBubble>(this), _params.message), "signature verdict");
}

QCoro::Task<void> MessageBubble::askSignature(QPointer<MessageBubble> bubble, Message m) {
    const QString key = verdictKey(m);
    signatureQuestions().insert(key);
    std::optional<bool> failed;
    try {
        const RespData<QJsonObject> reply =
            co_await CoreApi::Storage::getMessageDetailAsync(m.senderId, m.chatId, m.clientMessageId);
        if (reply.ok() && reply.data) {
            const MessageDetail detail = MessageDetail::fromJson(*reply.data);
            failed = !detail.fingerprint.isEmpty() && !detail.valid;
        }
    } catch (const std::exception&) {
        // An unreadable detail marks nothing; the details sheet shows the failure when opened.
    }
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

void MessageBubble::applySignatureVerdict(bool failed) {
    if (failed != _signatureFailed) {
        _signatureFailed = failed;
        invalidateLayout();
        update();
    }
}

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
        in.pollHeight = [card = _pollCard](int w) { return card ? card->heightForWidth(w) : 40; };
    }
    return in;
}

void MessageBubble::invalidateLayout() {
    _geometry.reset();
    _measured.reset();
}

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
    const int w = width() > 0 ? width() : 600;
    return {w, heightForWidth(w)};
}

const BubbleGeometry& MessageBubble::geometryNow() const {
    return geometryFor(width());
}

void MessageBubble::rebuildSystemView() {
    const bool system = kindOf(_params.message) == Kind::System && _content.systemPayload.has_value();
    delete _system;
    if (system) {
        _system = new SystemMessageView(*_content.systemPayload, l10n(), this);
        _system->label()->setAlignment(Qt::AlignCenter);
        _system->show();
    }
}

void MessageBubble::rebuildAvatars() {
    delete _avatar;
    delete _cardAvatar;
    const Message& m = _params.message;
    const Kind kind = kindOf(m);
    if (kind == Kind::System) {
        return;
    }
    const BubbleGeometry& g = geometryNow();
    if (_params.isGroup && !g.avatar.isNull()) {
        AvatarOptions options;
        options.radius = BubbleLayout::kAvatarRadius;
        options.viewAvatar = false;
        options.fontSize = 14;
        const bool compact = g.mode == BubbleGeometry::Mode::CompactCover;
        const QString name = _params.isMe && Global::currentUser ? Global::currentUser->nickname
                                                                 : _params.senderName.value_or(m.senderId);
        if (!compact) {
            options.onTap = [guard = QPointer<MessageBubble>(this), id = m.senderId, name] {
                if (guard) {
                    guard->openUserDetail(id, name);
                }
            };
        }
        _avatar = generalAvatar(this, _params.avatarUrl, m.senderId, name, options);
        _avatar->show();
    }
    if (kind == Kind::Contact && _content.contact && !isGone(m) && g.mode == BubbleGeometry::Mode::Row) {
        AvatarOptions options;
        options.radius = 20;
        options.viewAvatar = false;
        options.fontSize = 16;
        const ContactContent card = *_content.contact;
        options.onTap = [guard = QPointer<MessageBubble>(this), card] {
            if (guard) {
                guard->openUserDetail(card.userId, card.nickname);
            }
        };
        _cardAvatar = generalAvatar(this, card.avatarUrl, card.userId, card.nickname, options);
        _cardAvatar->show();
    }
    placeChildren();
}

void MessageBubble::rebuildPollCard() {
    const Message& m = _params.message;
    if (kindOf(m) != Kind::Poll || isGone(m) || isBurn(m)) {
        delete _pollCard;
        return;
    }
    if (!_pollCard) {
        // One card per row: a re-bound row hands the card the next message, and the card repaints
        // only when the poll itself changed.
        _pollCard = new PollCard(this);
        connect(_pollCard, &PollCard::heightChanged, this, [this] {
            invalidateLayout();
            placeChildren();
            updateGeometry();
            update();
            emit heightInvalidated(_params.message.messageKey());
        });
        _pollCard->show();
    }
    const QSignalBlocker quiet(_pollCard);  // setParams itself re-measures the row
    _pollCard->setMessage(m, !_params.chatClosed);
}

void MessageBubble::rebuildMedia() {
    const Message& m = _params.message;
    const Kind kind = isGone(m) ? Kind::System : kindOf(m);
    if (kind == Kind::Image) {
        // The bubble decides about taps (it reports burn reads and hosts the chat's gallery), so the
        // view takes no mouse events of its own.
        if (auto* view = qobject_cast<AssetImageWidget*>(_media.data())) {
            view->setMessage(m, _params.openGallery);
        } else {
            delete _media;
            _media = new AssetImageWidget(m, _params.openGallery, this);
        }
    } else if (kind == Kind::Video) {
        if (auto* view = qobject_cast<AssetVideoWidget*>(_media.data())) {
            view->setMessage(m);
        } else {
            delete _media;
            _media = new AssetVideoWidget(m, this);
        }
    } else if (kind == Kind::Voice) {
        if (auto* view = qobject_cast<AssetVoiceWidget*>(_media.data())) {
            view->setMessage(m, _content.voice, _params.isMe);
        } else {
            delete _media;
            _media = new AssetVoiceWidget(m, _content.voice, _params.isMe, this);
        }
    } else {
        delete _media;
    }
    if (_media) {
        _media->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (kind == Kind::Video && (_content.video.duration > 0 || _content.video.fileSize > 0)) {
        if (!_videoInfo) {
            _videoInfo = new VideoInfoStrip(this);
        }
        _videoInfo->setVideo(_content.video);
    } else {
        delete _videoInfo;
    }
    placeChildren();
}

void MessageBubble::rebuildLinkCard() {
    const BubbleGeometry& g = geometryNow();
    if (g.linkCard.isNull() || !_content.linkPreview) {
        delete _linkCard;
        return;
    }
    const LinkPreview& lp = *_content.linkPreview;
    if (_linkCard && _linkCard->isMe() == _params.isMe && _linkCard->preview().toJson() == lp.toJson()) {
        return;
    }
    delete _linkCard;
    _linkCard = new LinkPreviewBubbleCard(lp, _params.isMe, this);
    connect(_linkCard, &LinkPreviewBubbleCard::heightChanged, this, [this] {
        // The picture arrived or failed: the card and the row change height.
        invalidateLayout();
        placeChildren();
        updateGeometry();
        update();
        emit heightInvalidated(_params.message.messageKey());
    });
    _linkCard->show();
}

void MessageBubble::placeChildren() {
    rebuildLinkCard();
    const BubbleGeometry& g = geometryNow();
    if (_pollCard) {
        _pollCard->setGeometry(g.content);
    }
    if (_media) {
        _media->setGeometry(g.content);
        // Under a burn cover nothing of the content shows.
        _media->setVisible(g.mode == BubbleGeometry::Mode::Row && g.cover.isNull() && !g.content.isEmpty());
    }
    if (_videoInfo) {
        _videoInfo->setGeometry(g.content);
        // Whether the view is shown within the bubble, not whether the bubble is on screen yet.
        _videoInfo->setVisible(_media != nullptr && _media->isVisibleTo(this));
        _videoInfo->raise();
    }
    if (_system) {
        _system->setGeometry(g.content);
    }
    if (_linkCard) {
        _linkCard->setGeometry(g.linkCard);
        _linkCard->setVisible(!g.linkCard.isNull());
    }
    if (_avatar) {
        _avatar->setGeometry(g.avatar);
    }
    if (_cardAvatar) {
        _cardAvatar->setGeometry(g.leadingBox);
    }
}

void MessageBubble::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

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

QString MessageBubble::selectedText() const {
    if (_selAnchor < 0 || _selCursor < 0 || _selAnchor == _selCursor) {
        return {};
    }
    const int from = std::min(_selAnchor, _selCursor);
    const int to = std::max(_selAnchor, _selCursor);
    return _content.text.mid(from, to - from);
}

void MessageBubble::selectAll() {
    if (geometryNow().body.layout) {
        _selAnchor = 0;
        _selCursor = static_cast<int>(_content.text.size());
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
    state.selectionStart = std::min(_selAnchor, _selCursor);
    state.selectionEnd = std::max(_selAnchor, _selCursor);
    state.hasSystemView = _system != nullptr;
    state.hasPollCard = _pollCard != nullptr;
    state.hasMediaView = _media != nullptr && _media->isVisibleTo(this);
    state.spinAngle = _spinAngle;
    BubblePaint::paint(painter, *this, geometryNow(), state);
}

bool MessageBubble::inBubbleArea(const QPoint& pos) const {
    const BubbleGeometry& g = geometryNow();
    return g.bubble.contains(pos) || g.statusMark.contains(pos);
}

bool MessageBubble::hasDoubleTapAction() const {
    const Message& m = _params.message;
    return !isGone(m) && !isBurn(m) && kindOf(m) != Kind::Contact && kindOf(m) != Kind::System;
}

void MessageBubble::cancelGestureTimers() {
    _tapTimer->stop();
    _holdTimer->stop();
    _pendingTap = QPoint(-1, -1);
}

void MessageBubble::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _pressed = true;
    _held = false;
    _selecting = false;
    _pressPos = event->position().toPoint();
    const BubbleGeometry& g = geometryNow();
    if (g.body.layout && g.content.contains(_pressPos) && !isBurn(_params.message)) {
        _selAnchor = _selCursor = g.body.positionAt(QPointF(_pressPos - g.bodyOrigin));
    } else {
        _selAnchor = _selCursor = -1;
    }
    update();
    _holdTimer->start(BubbleServices::current().longPressMs);
}

void MessageBubble::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const BubbleGeometry& g = geometryNow();
    if (_pressed && _selAnchor < 0 && startFileDrag(pos)) {
        return;
    }
    if (_pressed && _selAnchor >= 0 &&
        (_selecting || (pos - _pressPos).manhattanLength() >= QApplication::startDragDistance())) {
        _selecting = true;
        _holdTimer->stop();
        _selCursor = g.body.positionAt(QPointF(pos - g.bodyOrigin));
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

bool MessageBubble::startFileDrag(const QPoint& pos) {
    if ((pos - _pressPos).manhattanLength() < QApplication::startDragDistance()) {
        return false;
    }
    return dragOutFrom(_pressPos);
}

bool MessageBubble::dragOutFrom(const QPoint& pressPos) {
    const Message& m = _params.message;
    if (!geometryNow().content.contains(pressPos) || !DragOut::isDraggable(m)) {
        return false;
    }
    // The drag takes the rest of the gesture: its release is no tap and no long press.
    _pressed = false;
    cancelGestureTimers();
    const QRect content = geometryNow().content;
    // The content as the bubble shows it follows the pointer.
    const QPixmap image = _media ? _media->grab() : grab(content);
    DragOut::start(this, m, _params.selectedMessages, image);
    return true;
}

void MessageBubble::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    _pressed = false;
    _holdTimer->stop();
    if (_selecting) {
        _selecting = false;
        if (QClipboard* clip = QApplication::clipboard(); clip && clip->supportsSelection()) {
            clip->setText(selectedText(), QClipboard::Selection);
        }
        return;
    }
    _selAnchor = _selCursor = -1;
    update();
    if (_held) {
        return;
    }
    tapAt(event->position().toPoint());
}

void MessageBubble::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (_tapTimer->isActive()) {
        cancelGestureTimers();
        openSelectableText();
    }
    // The release that ends the double click is not a tap of its own.
    _pressed = true;
    _held = true;
}

void MessageBubble::contextMenuEvent(QContextMenuEvent* event) {
    // Secondary click anywhere on the row, and the keyboard's menu key.
    cancelGestureTimers();
    event->accept();
    openMenuOrMultiSelect();
}

void MessageBubble::keyPressEvent(QKeyEvent* event) {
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
    if (event->key() == Qt::Key_Escape && _selAnchor >= 0) {
        _selAnchor = _selCursor = -1;
        update();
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
    const BubbleGeometry& g = geometryNow();
    const Message& m = _params.message;
    switch (g.mode) {
        case BubbleGeometry::Mode::System:
            showMessageDetail();
            return;
        case BubbleGeometry::Mode::CompactCover:
            if (g.cover.contains(pos)) {
                BurnRegistry::markRead(m, effectiveBurnTtl(m));
            }
            return;
        default:
            break;
    }
    if (g.statusMark.contains(pos)) {
        if (m.status == QLatin1String("failed")) {
            showFailureSheet();
        } else {
            showMessageDetail();
        }
        return;
    }
    if (g.timeLine.united(g.signatureMark).contains(pos)) {
        showMessageDetail();
        return;
    }
    if (g.mode == BubbleGeometry::Mode::Gone) {
        return;
    }
    if (!g.cover.isNull() && g.cover.contains(pos)) {
        coverTap();
        return;
    }
    if (g.quote.contains(pos)) {
        if (_params.onQuoteTap) {
            _params.onQuoteTap();
        }
        return;
    }
    for (int i = 0; i < g.chips.size(); ++i) {
        if (g.chips[i].contains(pos)) {
            toggleReaction(g.chipData[i].emoji);
            return;
        }
    }
    if (g.expandLink.contains(pos)) {
        const QString key = m.messageKey();
        if (!expandedKeys().remove(key)) {
            expandedKeys().insert(key);
        }
        invalidateLayout();
        placeChildren();
        updateGeometry();
        update();
        emit heightInvalidated(key);
        return;
    }
    if (g.body.layout) {
        if (const auto link = g.body.linkAt(QPointF(pos - g.bodyOrigin))) {
            openUrl(link->url);
            return;
        }
    }
    if (g.linkCard.contains(pos) && _content.linkPreview) {
        // The address as the text itself spells it, never one only the preview names.
        if (const auto address =
                LinkPreviewBubbleCard::trustedAddress(_content.text, *_content.linkPreview)) {
            openUrl(*address);
        }
        return;
    }
    if (!g.bubble.contains(pos)) {
        return;
    }
    if (g.kind == Kind::File && g.content.contains(pos)) {
        fileTap();
        return;
    }
    if (g.kind == Kind::Contact && _content.contact && g.content.contains(pos)) {
        // The whole card stands for the user, not only its avatar.
        openUserDetail(_content.contact->userId, _content.contact->nickname);
        return;
    }
    if (g.kind == Kind::Image && g.content.contains(pos)) {
        auto* view = qobject_cast<AssetImageWidget*>(_media.data());
        const bool shown = view != nullptr && view->look() == AssetImageWidget::Look::Picture;
        // A burn picture shown in full counts as read when opened; it is only ever opened alone and
        // protected.
        if (shown && isBurn(m)) {
            BurnRegistry::markRead(m, effectiveBurnTtl(m));
        }
        if (shown && _params.onImageTap && !isBurn(m)) {
            _params.onImageTap();
        } else if (view != nullptr) {
            view->tap();
        }
        return;
    }
    if (g.kind == Kind::Video && g.content.contains(pos)) {
        if (auto* view = qobject_cast<AssetVideoWidget*>(_media.data());
            view != nullptr && view->isVisible()) {
            view->tap();
            return;
        }
    }
    if (g.kind == Kind::Voice && _media && g.content.contains(pos)) {
        if (auto* view = qobject_cast<AssetVoiceWidget*>(_media.data());
            view != nullptr && pos.x() < g.content.left() + AssetVoiceWidget::kHeight) {
            view->tapControl();
            return;
        }
    }
    if (hasDoubleTapAction()) {
        // Wait out the double-click interval: a second tap opens the text instead.
        _pendingTap = pos;
        _tapTimer->start(BubbleServices::current().doubleClickIntervalMs);
        return;
    }
    handleBubbleTap();
}

void MessageBubble::handleBubbleTap() {
    _pendingTap = QPoint(-1, -1);
    const Message& m = _params.message;
    const int ttl = effectiveBurnTtl(m);
    if (ttl >= 1) {
        if (kindOf(m) != Kind::Video) {
            BurnRegistry::markRead(m, ttl);
        }
        return;
    }
    if (kindOf(m) == Kind::Text) {
        showMessageMenu();
    }
}

void MessageBubble::openMenuOrMultiSelect() {
    const Message& m = _params.message;
    if (kindOf(m) == Kind::System || geometryNow().mode == BubbleGeometry::Mode::CompactCover || isGone(m) ||
        isBurn(m)) {
        if (_params.onEnterMultiSelect) {
            _params.onEnterMultiSelect();
        }
        return;
    }
    showMessageMenu();
}

void MessageBubble::coverTap() {
    const Message& m = _params.message;
    if (kindOf(m) == Kind::Video) {
        BurnRegistry::revealVideo(m);
    } else {
        BurnRegistry::markRead(m, effectiveBurnTtl(m));
    }
}

void MessageBubble::fileTap() {
    const Message& m = _params.message;
    const QString& status = m.assetStatus;
    if (status == QLatin1String("downloading")) {
        return;
    }
    if (status == QLatin1String("none") || status == QLatin1String("failed")) {
        runDetached(retryDownload(m.clientMessageId, m.senderId), "retry download");
        return;
    }
    if (!m.assetFileId.isEmpty()) {
        BubbleActions::openFile(this, m);
    }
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
