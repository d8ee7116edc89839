/*
 * Helpers with no widgets: they turn typed or pasted words into a phrase or a field list, format
 * byte counts and backup names, and pick the text for a refusal.
 */
#include "pages/security/recovery_state.h"

#include <QRegularExpression>

#include "l10n/current_localizations.h"

namespace RecoveryState {

namespace {

const QRegularExpression& whiteSpace() {
    // Compiled once on first use and shared by every later call.
    static const QRegularExpression re(QStringLiteral("\\s+"));
    return re;
}

}  // namespace

QStringList words(const QString& phrase) {
    const QString trimmed = phrase.trimmed();
    // Splitting an empty string would yield one empty word, so an empty or blank phrase returns
    // the empty list instead.
    if (trimmed.isEmpty()) {
        return {};
    }
    return trimmed.split(whiteSpace());
}

QString joinedPhrase(const QStringList& fields) {
    QStringList parts;
    parts.reserve(fields.size());
    for (const QString& f : fields) {
        parts.append(f.trimmed());
    }
    // The final trim removes the space left by an empty first or last field: "", "a", "b" gives "
    // a b" and then "a b".
    return parts.join(QLatin1Char(' ')).trimmed();
}

std::optional<QStringList> autoFill(const QString& pasted, const QStringList& fields) {
    const QStringList given = words(pasted);
    if (given.isEmpty()) {
        return std::nullopt;
    }
    QStringList out = fields;
    // Padding to twelve makes indices 0 to 11 valid. A list already longer keeps its extra
    // entries.
    while (out.size() < kPhraseWords) {
        out.append(QString());
    }
    // A paste of fifteen words fills the twelve fields and drops the last three.
    for (int i = 0; i < given.size() && i < kPhraseWords; ++i) {
        out[i] = given[i];
    }
    return out;
}

QString archiveSizeText(qint64 bytes) {
    constexpr qint64 kGiB = 1073741824;
    // Exactly 1 GiB reads "1024.00 MB"; one byte more reads "1.00 GB".
    if (bytes <= kGiB) {
        return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
    }
    return QString::number(static_cast<double>(bytes) / static_cast<double>(kGiB), 'f', 2) +
           QStringLiteral(" GB");
}

QString formatSize(std::optional<qint64> bytes) {
    if (!bytes) {
        return {};
    }
    const qint64 n = *bytes;
    const auto d = static_cast<double>(n);
    // 1536 bytes reads "1.5 KB"; 1048576 bytes reads "1.0 MB".
    if (n < 1024) {
        return QString::number(n) + QStringLiteral(" B");
    }
    if (n < 1048576) {
        return QString::number(d / 1024.0, 'f', 1) + QStringLiteral(" KB");
    }
    if (n < 1073741824) {
        return QString::number(d / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    }
    return QString::number(d / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
}

QString backupFileName(const QDateTime& start) {
    return QStringLiteral("corvane_backup_") + start.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
           QStringLiteral(".cva");
}

QString restoreRefusal(const QString& message) {
    // An empty message falls back to the catalogue's general failure text.
    return message.isEmpty() ? l10n().restoreFailed() : message;
}

QString backupRefusal(const QString& message) {
    return message.isEmpty() ? l10n().backupFailed() : message;
}

}  // namespace RecoveryState
