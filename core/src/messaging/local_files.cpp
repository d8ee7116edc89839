/*
 * Maps chat file ids to paths under the account's files directory, and copies files in or removes
 * them there. Every path is built by pathOf. It refuses an id that BlobStore::isValidFileId
 * rejects, or an extension that fails isSafeExtension, before joining them into a path.
 */
#include "messaging/local_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "relay/blob_store.h"
#include "store/paths.h"
#include "system/account.h"

namespace corvane::core {

namespace fs = std::filesystem;

LocalFiles::LocalFiles(const Account& account) {
    // The account lives in <support>/corvane/accounts/<user id>; the client looks for files beside it.
    const fs::path support = fs::path(account.dataDir()).parent_path().parent_path().parent_path();
    base_ = (support / "prod" / "users" / account.userId() / "files").string();
}

bool LocalFiles::isSafeExtension(const std::string& extension) {
    if (extension.empty()) {
        return true;
    }
    // The length counts the dot, so ".jpeg" passes. Any other byte, such as "/" or a second ".",
    // fails, so the extension cannot leave the file's directory.
    return extension.size() >= 2 && extension.size() <= 11 && extension[0] == '.' &&
           std::all_of(extension.begin() + 1, extension.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

std::string LocalFiles::extensionOf(const std::string& path) {
    const std::string ext = fs::path(path).extension().string();
    return isSafeExtension(ext) ? ext : std::string();
}

std::string LocalFiles::pathOf(const std::string& fileId, const std::string& extension) const {
    if (!BlobStore::isValidFileId(fileId) || !isSafeExtension(extension)) {
        throw std::invalid_argument("unsafe file name");
    }
    // Two directory levels come from the id's first four characters: id "abcdef" with ".png" gives
    // <base>/ab/cd/abcdef.png.
    return base_ + "/" + fileId.substr(0, 2) + "/" + fileId.substr(2, 2) + "/" + fileId + extension;
}

std::string LocalFiles::copyIn(const std::string& source, const std::string& extension) const {
    const std::string id = BlobStore::newFileId();
    const std::string dest = pathOf(id, extension);
    ensureDirectory(fs::path(dest).parent_path().string());
    fs::copy_file(source, dest, fs::copy_options::overwrite_existing);
    // The copy gets owner read and write only, whatever mode the source had.
    fs::permissions(dest, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    return id;
}

void LocalFiles::remove(const std::string& fileId, const std::string& extension) const {
    // An empty id means no file, so nothing is done. A non-empty invalid id still throws from
    // pathOf.
    if (fileId.empty()) {
        return;
    }
    std::error_code ec;
    // Errors are dropped, so removing a file that is already gone is quiet.
    fs::remove(pathOf(fileId, extension), ec);
}

}  // namespace corvane::core
