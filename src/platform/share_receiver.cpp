/*
 * Reads shared files and text from command-line arguments. parseArguments walks the list after the
 * program name, gathering file paths after --share and one text after --share-text, and stops once
 * room items are collected; files become image, video or plain file items by MIME type, and texts
 * become links when they parse as http(s) URLs with a host. CommandLineShareReceiver parses its
 * launch arguments once and appends later ones within kMaxItems, signalling itemsArrived.
 */
#include "platform/share_receiver.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

#include "platform/platform_slot.h"

CORVANE_PLATFORM_SLOT(ShareReceiver, CommandLineShareReceiver)

ShareReceiver::~ShareReceiver() = default;

namespace {

const QString kShare = QStringLiteral("--share");
const QString kShareText = QStringLiteral("--share-text");

SharedItem::Kind fileKind(const QString& path) {
    const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
    if (mime.startsWith(QLatin1String("image/"))) {
        return SharedItem::Kind::Image;
    }
    if (mime.startsWith(QLatin1String("video/"))) {
        return SharedItem::Kind::Video;
    }
    return SharedItem::Kind::File;
}

bool isLink(const QString& text) {
    // Any space or newline rules out a link, so a sentence that begins with a URL stays text.
    if (text.contains(QLatin1Char(' ')) || text.contains(QLatin1Char('\n'))) {
        return false;
    }
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
           !url.host().isEmpty();
}

}  // namespace

bool ShareReceiver::hasShareArguments(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == kShare || arguments[i] == kShareText) {
            return true;
        }
    }
    return false;
}

QList<SharedItem> ShareReceiver::parseArguments(const QStringList& arguments, int room) {
    QList<SharedItem> items;
    // "--share" takes every following argument up to the next option; "--share-text" takes one.
    bool inFiles = false;
    // Example: with room 2 and arguments "app --share a b c" where all three are readable files,
    // only a and b become items.
    for (qsizetype i = 1; i < arguments.size() && items.size() < room; ++i) {
        const QString& a = arguments[i];
        if (a == kShareText) {
            inFiles = false;
            // A trailing --share-text with no value adds nothing; a text that is empty or longer
            // than kMaxTextBytes in UTF-8 is dropped.
            if (i + 1 < arguments.size()) {
                const QString text = arguments[++i];
                if (!text.isEmpty() && text.toUtf8().size() <= kMaxTextBytes) {
                    items.append({text, isLink(text) ? SharedItem::Kind::Url : SharedItem::Kind::Text});
                }
            }
            continue;
        }
        if (a == kShare) {
            inFiles = true;
            continue;
        }
        // Any other option ends the file list, so a plain argument after it is ignored.
        if (a.startsWith(QLatin1String("--"))) {
            inFiles = false;
            continue;
        }
        if (!inFiles) {
            continue;
        }
        // A link named on the command line is followed to what it names; only a regular file that
        // can be read is offered, under its canonical path.
        const QFileInfo info(a);
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty()) {
            continue;
        }
        const QFileInfo target(canonical);
        if (!target.isFile() || !target.isReadable()) {
            continue;
        }
        items.append({canonical, fileKind(canonical)});
    }
    return items;
}

CommandLineShareReceiver::CommandLineShareReceiver(const QStringList& launchArguments, QObject* parent)
    : ShareReceiver(parent), _items(parseArguments(launchArguments)) {}

void CommandLineShareReceiver::addArguments(const QStringList& arguments) {
    // Room is what remains under kMaxItems, so the held items never exceed it; when nothing new is
    // found, no signal is sent.
    const QList<SharedItem> items = parseArguments(arguments, kMaxItems - static_cast<int>(_items.size()));
    if (items.isEmpty()) {
        return;
    }
    _items.append(items);
    Q_EMIT itemsArrived();
}

void FakeShareReceiver::addArguments(const QStringList& arguments) {
    const QList<SharedItem> items = parseArguments(arguments, kMaxItems - static_cast<int>(_items.size()));
    if (!items.isEmpty()) {
        deliver(items);
    }
}
