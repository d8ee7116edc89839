/*
 * Turns pasted text into a poll: parsePoll trims it, splitBlocks groups trimmed lines into blocks
 * split by blank lines, the first block minus leading hashes becomes the title, the last gives one
 * option per line through stripOptionPrefix, and any blocks between form the description. Checks
 * run in order and the first that fails decides the PollParseError, which pollParseErrorText maps
 * to the current catalogue's text.
 */
#include "util/poll_parser.h"

#include "l10n/current_localizations.h"

namespace {
bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isAsciiLetterOrDigit(QChar c) {
    return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isLabelEnd(QChar c) {
    return c == QLatin1Char('.') || c == QLatin1Char(')');
}

bool isBullet(QChar c) {
    return c == QLatin1Char('*') || c == QLatin1Char('-') || c == QChar(0x00B7) || c == QChar(0x2022);
}

// One code point: a single unit or one surrogate pair.
bool isSingleCodePoint(const QString& text) {
    return text.size() == 1 ||
           (text.size() == 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate());
}
}  // namespace

QString pollParseErrorText(PollParseError error) {
    switch (error) {
        case PollParseError::emptyText:
            return l10n().pollImportEmptyText();
        case PollParseError::missingSeparator:
            return l10n().pollImportNeedsSeparator();
        case PollParseError::titleEmpty:
            return l10n().pollImportTitleEmpty();
        case PollParseError::tooFewOptions:
            return l10n().pollImportTooFewOptions();
    }
    // Reached only by a value outside the four enumerators, such as one cast from an integer.
    return l10n().pollImportParseFailed();
}

QStringList splitBlocks(const QString& text) {
    QStringList blocks;
    QStringList current;
    const auto flush = [&blocks, &current] {
        if (!current.isEmpty()) {
            blocks.append(current.join(QLatin1Char('\n')));
            current.clear();
        }
    };
    // Splitting on '\n' alone leaves a '\r' at each line end, which trimmed() removes, so CRLF
    // text splits the same way.
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            flush();
        } else {
            current.append(trimmed.toString());
        }
    }
    flush();
    return blocks;
}

QString stripLeadingHashes(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char('#')) {
        ++start;
    }
    return text.mid(start).trimmed();
}

QString stripOptionPrefix(const QString& line) {
    if (line.isEmpty()) {
        return line;
    }
    // Labels are ASCII and bullets lie in the Basic Multilingual Plane, so testing UTF-16 units is
    // testing code points; only the one-code-point rule needs to see surrogate pairs.
    if (isBullet(line.at(0))) {
        return line.mid(1).trimmed();
    }
    // Keeps "A" or "1" whole as an option; it also means every line past here has at least two
    // units, so line.at(1) below is in range.
    if (isSingleCodePoint(line)) {
        return line;
    }
    // Example: "a) Red" gives "Red" and "3. Blue" gives "Blue".
    if (isAsciiLetterOrDigit(line.at(0)) && isLabelEnd(line.at(1))) {
        return line.mid(2).trimmed();
    }
    // Example: "12) Green" scans end to 2 and gives "Green"; "2024 was" has no label end after its
    // digits and is kept.
    if (isAsciiDigit(line.at(0))) {
        qsizetype end = 1;
        while (end < line.size() && isAsciiDigit(line.at(end))) {
            ++end;
        }
        if (end < line.size() && isLabelEnd(line.at(end))) {
            return line.mid(end + 1).trimmed();
        }
    }
    return line;
}

PollParseResult parsePoll(const QString& text) {
    const auto failure = [](PollParseError error) { return PollParseResult{std::nullopt, error}; };
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return failure(PollParseError::emptyText);
    }
    const QStringList blocks = splitBlocks(trimmed);
    if (blocks.size() < 2) {
        return failure(PollParseError::missingSeparator);
    }
    PollParsed poll;
    poll.title = stripLeadingHashes(blocks.first().trimmed());
    if (poll.title.isEmpty()) {
        return failure(PollParseError::titleEmpty);
    }
    // A line that is only a bullet strips to empty and is dropped rather than counted.
    for (const QString& line : blocks.last().split(QLatin1Char('\n'))) {
        const QString option = line.trimmed();
        if (option.isEmpty()) {
            continue;
        }
        QString stripped = stripOptionPrefix(option);
        if (!stripped.isEmpty()) {
            poll.options.append(std::move(stripped));
        }
    }
    if (poll.options.size() < 2) {
        return failure(PollParseError::tooFewOptions);
    }
    // With exactly two blocks mid(1, 0) is empty and the description is ""; with blocks title, d1,
    // d2, options it is d1 and d2 joined by a blank line.
    poll.description = blocks.mid(1, blocks.size() - 2).join(QStringLiteral("\n\n")).trimmed();
    return PollParseResult{std::move(poll), std::nullopt};
}
