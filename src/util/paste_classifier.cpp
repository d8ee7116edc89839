/*
 * Classifies clipboard or drop data by the first of files, picture or text it holds, and pulls
 * http and https addresses out of text with one shared case-insensitive pattern.
 */
#include "util/paste_classifier.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

QStringList localFilePaths(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        // Remote URLs and local ones whose path converts to empty are left out.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            paths.append(url.toLocalFile());
        }
    }
    return paths;
}

PasteKind classifyPaste(const QMimeData* data) {
    if (data == nullptr) {
        return PasteKind::Nothing;
    }
    if (!localFilePaths(data).isEmpty()) {
        return PasteKind::Files;
    }
    // An office suite puts a picture of the selection beside its text: the picture is offered, once.
    if (data->hasImage()) {
        return PasteKind::Image;
    }
    // Text that is present but empty falls through to Nothing.
    if (data->hasText() && !data->text().isEmpty()) {
        return PasteKind::Text;
    }
    return PasteKind::Nothing;
}

namespace {

const QRegularExpression& urlRegex() {
    static const QRegularExpression re(QStringLiteral("https?://[^\\s<>\\[\\]]+"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

}  // namespace

QString extractFirstUrl(const QString& text) {
    const QRegularExpressionMatch match = urlRegex().match(text);
    return match.hasMatch() ? match.captured(0) : QString();
}

QStringList extractUrls(const QString& text) {
    QStringList out;
    auto it = urlRegex().globalMatch(text);
    while (it.hasNext()) {
        out.append(it.next().captured(0));
    }
    return out;
}
