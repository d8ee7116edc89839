#include "services/download_target.h"

#include <QDir>
#include <QFileInfo>

namespace {
constexpr int kMaxSuffixAttempts = 1000;

// The part of `text` whose UTF-8 fits in `bytes`, never splitting a character.
QString fitUtf8(const QString& text, qsizetype bytes) {
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t cp = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const qsizetype cost = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (used + cost > bytes) {
            break;
        }
        used += cost;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

// base + suffix within the file system's name limit; the suffix (extension, " (2)") is kept whole
// and the base is shortened.
QString fitName(const QString& base, const QString& suffix) {
    const qsizetype suffixBytes = suffix.toUtf8().size();
    if (base.toUtf8().size() + suffixBytes <= kMaxFileNameBytes) {
        return base + suffix;
    }
    if (suffixBytes >= kMaxFileNameBytes) {
        return fitUtf8(base + suffix, kMaxFileNameBytes);
    }
    return fitUtf8(base, kMaxFileNameBytes - suffixBytes) + suffix;
}

// "report.pdf" is "report" and ".pdf"; a leading dot is part of the name, not an extension, and a
// long tail after a dot is not an extension either.
std::pair<QString, QString> splitExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || name.size() - dot > 16) {
        return {name, {}};
    }
    return {name.left(dot), name.mid(dot)};
}

bool occupied(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}
}  // namespace

std::optional<QString> safeFileName(const std::optional<QString>& name) {
    if (!name || name->isEmpty()) {
        return std::nullopt;
    }
    const qsizetype cut = std::max(name->lastIndexOf(QLatin1Char('/')), name->lastIndexOf(QLatin1Char('\\')));
    QString component = name->mid(cut + 1);
    // Control characters, and format characters among them the bidi overrides that make
    // "invoice\u202Efdp.sh" show as "invoice" + "hs.pdf": a saved name shows what it is.
    component.removeIf(
        [](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
    if (component.isEmpty() || component == QStringLiteral(".") || component == QStringLiteral("..")) {
        return std::nullopt;
    }
    const auto [base, extension] = splitExtension(component);
    return fitName(base, extension);
}

std::optional<QString> freeTargetIn(const QString& dir, const QString& name,
                                    const std::function<bool(const QString&)>& taken) {
    if (safeFileName(name) != name) {
        return std::nullopt;
    }
    const QString folder = QDir(dir).canonicalPath();
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    // "report.pdf" becomes "report (2).pdf", the base shortened when the number would not fit.
    const auto [base, suffix] = splitExtension(name);
    for (int n = 1; n <= kMaxSuffixAttempts; ++n) {
        const QString candidate = n == 1 ? name : fitName(base, QStringLiteral(" (%1)").arg(n) + suffix);
        const QString path = folder + QLatin1Char('/') + candidate;
        if (QFileInfo(path).absolutePath() != folder) {
            return std::nullopt;
        }
        if (!occupied(path) && !(taken && taken(path))) {
            return path;
        }
    }
    return std::nullopt;
}
