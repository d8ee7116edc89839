#include "services/download_target.h"

#include <QDir>
#include <QFileInfo>

namespace {
constexpr int kMaxSuffixAttempts = 1000;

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
    component.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    if (component.isEmpty() || component == QStringLiteral(".") || component == QStringLiteral("..")) {
        return std::nullopt;
    }
    return component;
}

QString safeExtension(const QString& extension) {
    const QString bare = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
    if (bare.isEmpty() || bare.size() > 10) {
        return {};
    }
    for (const QChar c : bare) {
        const bool alnum = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!alnum) {
            return {};
        }
    }
    return QLatin1Char('.') + bare;
}

std::optional<QString> freeTargetIn(const QString& dir, const QString& name) {
    if (safeFileName(name) != name) {
        return std::nullopt;
    }
    const QString folder = QDir(dir).canonicalPath();
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    // "report.pdf" becomes "report (2).pdf"; a leading dot is part of the name, not an extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; n <= kMaxSuffixAttempts; ++n) {
        const QString candidate =
            n == 1 ? name : QStringLiteral("%1 (%2)%3").arg(base, QString::number(n), suffix);
        const QString path = folder + QLatin1Char('/') + candidate;
        if (QFileInfo(path).absolutePath() != folder) {
            return std::nullopt;
        }
        if (!occupied(path)) {
            return path;
        }
    }
    return std::nullopt;
}
