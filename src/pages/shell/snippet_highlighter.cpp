#include "pages/shell/snippet_highlighter.h"

#include <QTextBoundaryFinder>

#include "ui/plain_text.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "models/message.h"

QString SnippetHighlighter::snippetOf(const Message& message) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(message.content.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        const QJsonValue text = doc.object().value(QLatin1String("text"));
        if (text.isString()) {
            return text.toString();
        }
    }
    return message.content;
}

QString SnippetHighlighter::shownPart(const QString& snippet, const QString& query, qsizetype maxUnits) {
    if (snippet.size() <= maxUnits) {
        return snippet;
    }
    // Only the first stretch is searched: a match further in than that is not worth a slow paint.
    constexpr qsizetype kSearched = 64 * 1024;
    const qsizetype lead = maxUnits / 5;
    const qsizetype match =
        query.isEmpty() ? -1 : QStringView(snippet).left(kSearched).indexOf(query, 0, Qt::CaseInsensitive);
    if (match < 0 || match + query.size() <= maxUnits - lead) {
        return PlainText::cut(snippet, maxUnits);
    }
    // Start at a cluster boundary at or before `match - lead`.
    qsizetype start = match - lead;
    const QString window = snippet.mid(start - std::min<qsizetype>(start, 64), 64 + lead + 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(std::min<qsizetype>(start, 64));
    if (!finder.isAtBoundary()) {
        const qsizetype back = finder.toPreviousBoundary();
        start -= std::min<qsizetype>(start, 64) - std::max<qsizetype>(0, back);
    }
    return QStringLiteral("…") + PlainText::cut(snippet.mid(start), maxUnits - 1);
}

QList<SnippetHighlighter::Span> SnippetHighlighter::spans(const QString& snippet, const QString& query) {
    QList<Span> out;
    if (query.isEmpty()) {
        if (!snippet.isEmpty()) {
            out.append({snippet, false});
        }
        return out;
    }
    // Positions are found in lower-cased copies and applied to the snippet. Where lower-casing changes
    // a text's length the positions would no longer line up, so such texts are searched with a
    // case-insensitive comparison on the snippet itself instead.
    const QString lowSnippet = snippet.toLower();
    const QString lowQuery = query.toLower();
    const bool aligned = lowSnippet.size() == snippet.size() && lowQuery.size() == query.size();
    qsizetype pos = 0;
    while (pos <= snippet.size()) {
        const qsizetype hit =
            aligned ? lowSnippet.indexOf(lowQuery, pos) : snippet.indexOf(query, pos, Qt::CaseInsensitive);
        if (hit < 0) {
            break;
        }
        const qsizetype length = aligned ? lowQuery.size() : query.size();
        if (hit > pos) {
            out.append({snippet.mid(pos, hit - pos), false});
        }
        out.append({snippet.mid(hit, length), true});
        pos = hit + length;
    }
    if (pos < snippet.size()) {
        out.append({snippet.mid(pos), false});
    }
    return out;
}
