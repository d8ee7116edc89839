/*
 * Detects short emoji-only messages and adds send and paste keys to a chat input. isEmojiOnly
 * trims, caps the length in UTF-16 units, splits the text into grapheme clusters and requires
 * every cluster to look like an emoji. withSendShortcuts parents one filter object to the input
 * and installs it on the input and its current descendants; the filter tracks input-method
 * composition and intercepts only plain Return.
 */
#include "util/chat_utils.h"

#include <unicode/uchar.h>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWidget>

#include "util/graphemes.h"

namespace {

constexpr int kMaxEmojiUnits = 30;
constexpr int kMaxEmojiClusters = 3;

bool isExtendedPictographic(char32_t cp) {
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_EXTENDED_PICTOGRAPHIC);
}

// The 26 regional-indicator letters, U+1F1E6 to U+1F1FF; two of them in one cluster form a flag.
bool isRegionalIndicator(char32_t cp) {
    return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

bool isEmojiCluster(const QString& cluster) {
    const QList<uint> points = cluster.toUcs4();
    for (const uint cp : points) {
        if (isExtendedPictographic(cp)) {
            return true;
        }
    }
    // A lone indicator, or a cluster of plain letters or digits, fails here.
    return points.size() == 2 && isRegionalIndicator(points[0]) && isRegionalIndicator(points[1]);
}

// Watches the input (and everything inside it) for the send and paste keys.
class SendShortcutFilter : public QObject {
public:
    SendShortcutFilter(QWidget* root, std::function<void()> send, std::function<void()> paste)
        : QObject(root), _root(root), _send(std::move(send)), _paste(std::move(paste)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::InputMethod) {
            // Kept across key presses: a non-empty preedit means an input method is composing, so
            // Return then goes to it instead of sending.
            _composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
            return false;
        }
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* target = qobject_cast<QWidget*>(watched);
        // Acts only when the watched widget has focus or focus lies somewhere inside the input.
        if (target == nullptr || !(target->hasFocus() || _root->isAncestorOf(QApplication::focusWidget()))) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        // Repeats of a held key pass to the field, so holding Return sends only once.
        if (key->isAutoRepeat()) {
            return false;
        }
        const Qt::KeyboardModifiers mods = key->modifiers();
        if (key->key() == Qt::Key_V && (mods & (Qt::ControlModifier | Qt::MetaModifier))) {
            if (_paste) {
                _paste();
            }
            return false;
        }
        if (key->key() == Qt::Key_Return && !(mods & Qt::KeypadModifier)) {
            if ((mods & Qt::ShiftModifier) || _composing) {
                return false;
            }
            if (_send) {
                _send();
            }
            // Consumed, so the field inserts no newline.
            return true;
        }
        return false;
    }

private:
    QWidget* _root;
    std::function<void()> _send;
    std::function<void()> _paste;
    bool _composing = false;
};

}  // namespace

bool ChatUtils::isEmojiOnly(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxEmojiUnits) {
        return false;
    }
    const QStringList clusters = graphemeClusters(trimmed);
    if (clusters.size() > kMaxEmojiClusters) {
        return false;
    }
    return std::all_of(clusters.begin(), clusters.end(), isEmojiCluster);
}

QWidget* ChatUtils::withSendShortcuts(QWidget* child, std::function<void()> send,
                                      std::function<void()> paste) {
    if (child == nullptr) {
        return child;
    }
    auto* filter = new SendShortcutFilter(child, std::move(send), std::move(paste));
    child->installEventFilter(filter);
    // Only children present now get the filter; widgets added later are not watched.
    for (QWidget* inner : child->findChildren<QWidget*>()) {
        inner->installEventFilter(filter);
    }
    return child;
}
