/*
 * Puts secrets on the clipboard with a password-manager hint and remembers only their SHA-256
 * digest. A single-shot timer made on first copy, and application quit, both call clearIfOurs,
 * which empties the clipboard only when it still carries the hint and matching text, then forgets
 * the digest.
 */
#include "platform/sensitive_clipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

namespace {

std::chrono::milliseconds g_delay{60000};
// Only a digest of the copy is kept, so the secret does not outlive the clipboard in this process.
QByteArray g_digest;
QPointer<QTimer> g_timer;

QByteArray digestOf(const QString& text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

QClipboard* clipboard() {
    // Without a QGuiApplication there is no clipboard: copy then does nothing and holdsCopy
    // answers false.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
               ? QGuiApplication::clipboard()
               : nullptr;
}

}  // namespace

void SensitiveClipboard::copy(const QString& text) {
    QClipboard* clip = clipboard();
    if (clip == nullptr) {
        return;
    }
    auto* data = new QMimeData();
    data->setText(text);
    data->setData(QString::fromLatin1(kHintFormat), QByteArrayLiteral("secret"));
    clip->setMimeData(data);
    g_digest = digestOf(text);
    // The timer and the quit hook are connected once; later copies just restart the timer, so the
    // delay counts from the latest copy.
    if (g_timer.isNull()) {
        g_timer = new QTimer(QCoreApplication::instance());
        g_timer->setSingleShot(true);
        QObject::connect(g_timer.data(), &QTimer::timeout, [] { clearIfOurs(); });
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { clearIfOurs(); });
    }
    g_timer->start(g_delay);
}

bool SensitiveClipboard::holdsCopy() {
    QClipboard* clip = clipboard();
    // An empty digest means nothing is pending, so nothing on the clipboard can count as ours.
    if (clip == nullptr || g_digest.isEmpty()) {
        return false;
    }
    const QMimeData* data = clip->mimeData();
    return data != nullptr && data->hasFormat(QString::fromLatin1(kHintFormat)) &&
           digestOf(data->text()) == g_digest;
}

void SensitiveClipboard::clearIfOurs() {
    // Something the user copied since then is theirs and stays.
    if (holdsCopy()) {
        clipboard()->clear();
    }
    g_digest.clear();
}

std::chrono::milliseconds SensitiveClipboard::clearAfter() {
    return g_delay;
}

void SensitiveClipboard::setClearAfterForTest(std::chrono::milliseconds delay) {
    g_delay = delay;
}
