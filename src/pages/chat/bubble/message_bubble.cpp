#include "pages/chat/bubble/message_bubble.h"

#include <QFontMetrics>
#include <QPainter>

#include "theme/theme.h"

namespace {
constexpr int kPadding = 10;
}

MessageBubble::MessageBubble(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void MessageBubble::setParams(MessageBubbleParams params) {
    _params = std::move(params);
    updateGeometry();
    update();
}

int MessageBubble::heightForWidth(int width) const {
    const QFontMetrics metrics(font());
    const QRect text = metrics.boundingRect(QRect(0, 0, std::max(1, width * 7 / 10 - 2 * kPadding), 100000),
                                            Qt::TextWordWrap, _params.message.parsedContent().text);
    return text.height() + 3 * kPadding;
}

void MessageBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ThemeTokens& tokens = Theme::of(this);
    const int bubbleWidth = width() * 7 / 10;
    const QRect bubble(_params.isMe ? width() - bubbleWidth : 0, kPadding / 2, bubbleWidth,
                       height() - kPadding);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_params.isMe ? tokens.primary : tokens.secondaryContainer);
    painter.drawRoundedRect(bubble, 12, 12);
    painter.setPen(_params.isMe ? tokens.onPrimary : tokens.onSecondaryContainer);
    painter.drawText(bubble.adjusted(kPadding, kPadding / 2, -kPadding, -kPadding / 2), Qt::TextWordWrap,
                     _params.message.parsedContent().text);
}
