#include "ui/wrap_anywhere_label.h"

#include <QEvent>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>

WrapAnywhereLabel::WrapAnywhereLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    // Selectable text is laid out in a document.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::NoFocus);
}

QSize WrapAnywhereLabel::sizeHint() const {
    wrapAnywhere();
    return QLabel::sizeHint();
}

// QLabel's minimum is as wide as the longest word.
QSize WrapAnywhereLabel::minimumSizeHint() const {
    wrapAnywhere();
    return {0, QLabel::minimumSizeHint().height()};
}

int WrapAnywhereLabel::heightForWidth(int width) const {
    wrapAnywhere();
    return QLabel::heightForWidth(width);
}

bool WrapAnywhereLabel::event(QEvent* event) {
    switch (event->type()) {
        // Each finds its place in the laid-out text.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::ContextMenu:
        case QEvent::Paint:
            wrapAnywhere();
            break;
        default:
            break;
    }
    return QLabel::event(event);
}

void WrapAnywhereLabel::wrapAnywhere() const {
    auto* document = findChild<QTextDocument*>();
    if (document == nullptr) {
        return;
    }
    (void)QLabel::heightForWidth(std::max(1, width()));  // lays the text out if it must be
    QTextOption option = document->defaultTextOption();
    if (option.wrapMode() != QTextOption::WrapAtWordBoundaryOrAnywhere) {
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document->setDefaultTextOption(option);
    }
}
