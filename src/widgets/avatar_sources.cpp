#include "widgets/avatar_sources.h"

#include <QFileInfo>
#include <QUrl>

AvatarSources& installedAvatarSources() {
    static AvatarSources installed;
    return installed;
}

QString userAvatarPathKey(const QString& address) {
    return QStringLiteral("userAvatarPath:") + address;
}

std::optional<QString> recordedLocalAvatar(const QString& address) {
    if (!address.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    const QUrl url(address, QUrl::StrictMode);
    // Rejects hosts, queries and fragments, so only a plain local path can match.
    if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty() || url.hasQuery() ||
        url.hasFragment()) {
        return std::nullopt;
    }
    const AvatarSources& sources = installedAvatarSources();
    // With no reader installed, nothing counts as recorded.
    if (!sources.readPublicText) {
        return std::nullopt;
    }
    const std::optional<QString> recorded = sources.readPublicText(userAvatarPathKey(address));
    if (!recorded || recorded->isEmpty()) {
        return std::nullopt;
    }
    const QFileInfo kept(*recorded);
    const QString keptPath = kept.canonicalFilePath();
    const QString namedPath = QFileInfo(url.toLocalFile()).canonicalFilePath();
    // Canonical paths resolve symlinks and come back empty for missing files, so a file that is
    // renamed, deleted or reached through another link is refused.
    if (keptPath.isEmpty() || namedPath != keptPath || !QFileInfo(keptPath).isFile()) {
        return std::nullopt;
    }
    return keptPath;
}
