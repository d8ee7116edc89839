#pragma once

#include <QString>

// Where the core library keeps an account's files: <support>/prod/users/<user id>, with each file id
// under files/<id[0..1]>/<id[2..3]>/<id> (ids shorter than 4 directly in files/). Ids come from
// messages, so an id that is not of the expected form (letters, digits, '-' and '_') gives the empty
// text and can never point outside the account's folder.

// The per-user directory of the signed-in user, or "" when nobody is signed in.
QString userBaseDir();
// The local path of `fileId` for the signed-in user, or "".
QString localFilePath(const QString& fileId);

// ".ext" for an extension (with or without its dot) of one to ten ASCII letters and digits; otherwise
// the empty text, so that a crafted extension adds nothing to a name.
QString safeExtension(const QString& extension);

// A message's file as the core library stores it: the file id's path `filePath` followed by the
// extension its content part names (made safe). "" when `filePath` is "".
QString assetPathWithExtension(const QString& filePath, const QString& extension);
// The file to read for a message: its path with the extension when a plain file (not a link) is
// there, else the bare id's path when one is there, else "". Touches the disk: call it off the
// event loop where it can wait.
QString existingAssetFile(const QString& filePath, const QString& extension);

// The same for explicit values (the two above read the global support directory and current user).
QString userBaseDirFor(const QString& supportDir, const QString& userId);
QString localFilePathUnder(const QString& baseDir, const QString& fileId);
bool isSafeFileId(const QString& id);

// Supplies the support directory and the signed-in user's id to `userBaseDir` (installed at start-up).
using AccountDirsSource = QString (*)();
void setAccountDirsSource(AccountDirsSource supportDir, AccountDirsSource currentUserId);
