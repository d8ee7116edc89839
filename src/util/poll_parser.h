#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Imports a whole poll from pasted plain text: a title block, optional description blocks and a last
// block of options, separated by blank lines. Pure functions; nothing here raises.

struct PollParsed {
    QString title;
    QString description;  // possibly empty
    QStringList options;  // at least two, in input order

    bool operator==(const PollParsed&) const = default;
};

// Why a text is not a poll. pollParseErrorText gives the catalogue's text of each in the language in
// use (in English: "empty text", "need at least title and options separated by empty line", "title
// is empty", "need at least 2 options").
enum class PollParseError { emptyText, missingSeparator, titleEmpty, tooFewOptions };

QString pollParseErrorText(PollParseError error);

// Exactly one of the two is set.
struct PollParseResult {
    std::optional<PollParsed> poll;
    std::optional<PollParseError> error;

    // The error's text, or the empty text on success.
    QString errorText() const { return error ? pollParseErrorText(*error) : QString(); }
};

PollParseResult parsePoll(const QString& text);

// Runs of non-blank lines, each line trimmed, joined with one line feed; blank lines (spaces or a
// carriage return alone included) separate blocks, several in a row count as one.
QStringList splitBlocks(const QString& text);

// Drops every "#" at the start, then trims.
QString stripLeadingHashes(const QString& text);

// Removes one list label from a trimmed, non-empty line: a bullet ("*", "-", "·", "•"), or an ASCII
// letter or digit, or a run of ASCII digits, followed by "." or ")". Anything else is kept as it is.
QString stripOptionPrefix(const QString& line);
