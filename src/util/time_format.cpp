#include "util/time_format.h"

#include <QDateTime>
#include <QList>

#include <algorithm>

#include "l10n/app_localizations.h"

namespace {
QString pad2(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString formatDateTime(const QDateTime& t) {
    const QDate d = t.date();
    const QTime time = t.time();
    return QString::number(d.year()) + QLatin1Char('-') + pad2(d.month()) + QLatin1Char('-') + pad2(d.day()) +
           QLatin1Char(' ') + pad2(time.hour()) + QLatin1Char(':') + pad2(time.minute());
}

// One piece of a date format: a field (a run of 'd', 'M' or 'y') or the literal text between fields,
// kept as written (quotes included).
struct Piece {
    QChar field;  // null for literal text
    QString text;
};

QList<Piece> piecesOf(const QString& format) {
    QList<Piece> pieces;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        qsizetype end = i + 1;
        if (c == u'd' || c == u'M' || c == u'y') {
            while (end < format.size() && format.at(end) == c) {
                ++end;
            }
            pieces.append({c, format.mid(i, end - i)});
            i = end;
            continue;
        }
        if (c == u'\'') {
            while (end < format.size() && format.at(end) != u'\'') {
                ++end;
            }
            end = std::min(end + 1, format.size());
        }
        if (!pieces.isEmpty() && pieces.last().field.isNull()) {
            pieces.last().text += format.mid(i, end - i);
        } else {
            pieces.append({QChar(), format.mid(i, end - i)});
        }
        i = end;
    }
    return pieces;
}

// What a literal keeps of itself once the field after it is gone: a word that belongs to the field
// before (the "日" of "d日") stays; spaces, punctuation and quoted words that only led to the removed
// field go.
QString leadingWord(const QString& literal) {
    qsizetype keep = literal.size();
    while (keep > 0) {
        const QChar c = literal.at(keep - 1);
        if (c == u'\'') {
            const qsizetype open = literal.lastIndexOf(u'\'', keep - 2);
            keep = open < 0 ? 0 : open;
        } else if (c.isSpace() || c.isPunct()) {
            --keep;
        } else {
            break;
        }
    }
    return literal.left(keep);
}

// Removes the field at `index`. A field followed by more of the date takes the literal after it (the
// "年" of "yyyy年", the ", " of "dddd, "); the last field takes only the separator before it.
void dropField(QList<Piece>& pieces, qsizetype index) {
    const bool last =
        index == pieces.size() - 1 || (index == pieces.size() - 2 && pieces.last().field.isNull());
    if (!last) {
        const bool literalAfter = index + 1 < pieces.size() && pieces.at(index + 1).field.isNull();
        pieces.remove(index, literalAfter ? 2 : 1);
        return;
    }
    pieces.remove(index);
    if (index > 0 && pieces.at(index - 1).field.isNull()) {
        Piece& before = pieces[index - 1];
        before.text = leadingWord(before.text);
        if (before.text.isEmpty()) {
            pieces.remove(index - 1);
        }
    }
}

}  // namespace

QString formatTimestamp(qint64 msSinceEpoch) {
    return formatDateTime(QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toLocalTime());
}

QString formatTimestamp(qint64 msSinceEpoch, const QTimeZone& zone) {
    return formatDateTime(QDateTime::fromMSecsSinceEpoch(msSinceEpoch, zone));
}

QLocale catalogueLocale(const AppLocalizations& catalogue) {
    // "zh" is Simplified Chinese of China and "zh_TW" Traditional Chinese of Taiwan, as QLocale reads them.
    return QLocale(catalogue.localeName());
}

QString shortDate(const QDate& date, bool withYear, const QLocale& locale) {
    QList<Piece> pieces = piecesOf(locale.dateFormat(QLocale::LongFormat));
    for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
        const Piece& p = pieces.at(i);
        const bool weekday = p.field == u'd' && p.text.size() >= 3;
        if (weekday || (p.field == u'y' && !withYear)) {
            dropField(pieces, i);
            // What followed may have gone with the field; what came before is where it was.
            i = std::min(i, pieces.size());
        }
    }
    QString format;
    for (const Piece& p : std::as_const(pieces)) {
        format += p.field == u'M' && p.text.size() == 4 ? QStringLiteral("MMM") : p.text;
    }
    return locale.toString(date, format.trimmed());
}
