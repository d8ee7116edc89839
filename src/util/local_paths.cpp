/*
 * Builds account and file paths from a support directory and user id obtained through two
 * installed function pointers, refusing any id outside A-Z, a-z, 0-9, '-' and '_' or longer than
 * 128 units. userBaseDir feeds both sources to userBaseDirFor; localFilePath passes its result to
 * localFilePathUnder, which shards the id into two-unit folders and confirms the cleaned path
 * stays under files/. Extensions pass through safeExtension before joining a path, and
 * existingAssetFile is the one function here that looks at the disk.
 */
#include "util/local_paths.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kMaxIdLength = 128;

// Both stay null until setAccountDirsSource runs; until then userBaseDir answers "".
AccountDirsSource supportDirSource = nullptr;
AccountDirsSource userIdSource = nullptr;

bool isSafeSegment(const QString& s) {
    if (s.isEmpty() || s.size() > kMaxIdLength) {
        return false;
    }
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '-' || u == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool liesInside(const QString& path, const QString& base) {
    const QString cleanBase = QDir::cleanPath(base);
    // The added slash stops a sibling such as ".../files2/x" from passing as inside ".../files",
    // and files itself does not count as inside.
    return QDir::cleanPath(path).startsWith(cleanBase + QLatin1Char('/'));
}

}  // namespace

QString safeExtension(const QString& extension) {
    const QString bare = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
    // Example: ".jpeg" leaves "jpeg", four units, answered as ".jpeg"; "tar.gz" fails on its dot
    // and adds nothing.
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

QString assetPathWithExtension(const QString& filePath, const QString& extension) {
    return filePath.isEmpty() ? QString() : filePath + safeExtension(extension);
}

QString existingAssetFile(const QString& filePath, const QString& extension) {
    // The store's files are never links, so one that is was planted and is not read.
    const auto plainFile = [](const QString& path) {
        const QFileInfo info(path);
        return !path.isEmpty() && !info.isSymLink() && info.isFile();
    };
    const QString withExtension = assetPathWithExtension(filePath, extension);
    if (plainFile(withExtension)) {
        return withExtension;
    }
    // Falls back to the bare id's path; "" when neither is a plain file.
    return plainFile(filePath) ? filePath : QString();
}

bool isSafeFileId(const QString& id) {
    return isSafeSegment(id);
}

QString userBaseDirFor(const QString& supportDir, const QString& userId) {
    if (supportDir.isEmpty() || !isSafeSegment(userId)) {
        return {};
    }
    return supportDir + QStringLiteral("/prod/users/") + userId;
}

QString localFilePathUnder(const QString& baseDir, const QString& fileId) {
    if (baseDir.isEmpty() || !isSafeFileId(fileId)) {
        return {};
    }
    const QString files = baseDir + QStringLiteral("/files");
    // Example: id "abcdef" gives files/ab/cd/abcdef, while "abc" gives files/abc.
    const QString path = fileId.size() < 4 ? files + QLatin1Char('/') + fileId
                                           : files + QLatin1Char('/') + fileId.left(2) + QLatin1Char('/') +
                                                 fileId.mid(2, 2) + QLatin1Char('/') + fileId;
    return liesInside(path, files) ? path : QString();
}

void setAccountDirsSource(AccountDirsSource supportDir, AccountDirsSource currentUserId) {
    supportDirSource = supportDir;
    userIdSource = currentUserId;
}

QString userBaseDir() {
    if (supportDirSource == nullptr || userIdSource == nullptr) {
        return {};
    }
    return userBaseDirFor(supportDirSource(), userIdSource());
}

QString localFilePath(const QString& fileId) {
    if (fileId.isEmpty()) {
        return {};
    }
    return localFilePathUnder(userBaseDir(), fileId);
}
