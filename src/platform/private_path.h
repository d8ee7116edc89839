#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

// Folders and files only this user may read: caches that list what the user received, copies of sent
// media, sockets. Header-only so that every layer (the toolkit included) can use it without a link.
namespace PrivatePath {

inline constexpr QFileDevice::Permissions kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// True when path is a real directory (not a symbolic link) of this user with no access for others.
inline bool isOwnPrivateDir(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Creates the directory with mode 0700 in one step (its parents as usual) and checks that what is
// there belongs to us; a folder of ours left 0755 by an older version is narrowed. False when the path
// is someone else's, a symbolic link or cannot be made.
inline bool makeDir(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const QString parent = QFileInfo(clean).path();
    if (!parent.isEmpty() && !QDir().mkpath(parent)) {
        return false;
    }
    const QByteArray native = QFile::encodeName(clean);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        return false;
    }
    return true;
}

// Opens a new or existing file for writing with mode 0600 from its creation on.
inline bool openForWriting(QFile& file, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    if (!file.open(mode, kFileMode)) {
        return false;
    }
    // An existing file keeps its mode on open; narrow it as well.
    return file.setPermissions(kFileMode);
}

}  // namespace PrivatePath
