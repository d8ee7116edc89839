#pragma once

#include <QList>
#include <QString>

struct Message;

// The snippet of a search hit and the pieces of it that match the query.
class SnippetHighlighter {
public:
    struct Span {
        QString text;
        bool marked = false;
        bool operator==(const Span&) const = default;
    };

    // The "text" of a JSON content object when it is text (possibly empty); otherwise the raw content.
    static QString snippetOf(const Message& message);

    // The part of a long snippet a hit shows: at most maxUnits UTF-16 units cut on grapheme
    // boundaries, starting a little before the first match when the match lies further in ("…" then
    // marks the cut). Two lines never show more, and laying out a whole huge text stalls every paint.
    static QString shownPart(const QString& snippet, const QString& query, qsizetype maxUnits = 300);

    // Splits `snippet` into plain and marked pieces: every non-overlapping, case-insensitive occurrence
    // of `query` is marked, keeping the snippet's own letters. An empty query marks nothing.
    static QList<Span> spans(const QString& snippet, const QString& query);
};
