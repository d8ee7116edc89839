#include "backup/safe_removal.h"

#include <filesystem>

namespace corvane::core {

namespace fs = std::filesystem;

namespace {

// True when nothing is at `status`'s path; an error other than a missing file or folder on the way
// leaves that unknown.
bool absent(const fs::file_status& status, const std::error_code& ec) {
    return !fs::exists(status) &&
           (!ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory);
}

bool isMissing(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    return absent(status, ec);
}

// Depth first, a folder's entries before the folder; an entry that cannot be removed does not stop
// the rest. The depth is that of our own folders, never more than a path's length allows.
bool removeEntry(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) {
        return absent(status, ec);
    }
    bool all = true;
    if (fs::is_directory(status)) {
        fs::directory_iterator it(path, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            all = removeEntry(it->path()) && all;
        }
        all = all && !ec;
    }
    fs::remove(path, ec);
    return all && isMissing(path);
}

}  // namespace

bool removeTreeNoFollow(const std::string& path) {
    return path.empty() || removeEntry(fs::path(path));
}

bool removeBelow(const std::string& root, const std::string& relative) {
    const fs::path rel(relative);
    if (root.empty() || relative.empty() || rel.is_absolute()) {
        return false;
    }
    fs::path at(root);
    std::error_code ec;
    const auto rootStatus = fs::symlink_status(at, ec);
    if (absent(rootStatus, ec)) {
        return true;  // no root, nothing below it
    }
    if (!fs::is_directory(rootStatus)) {
        return false;
    }
    for (const auto& part : rel) {
        if (part == ".." || part == "." || part.empty()) {
            return false;
        }
        at /= part;
        const auto status = fs::symlink_status(at, ec);
        if (!fs::exists(status)) {
            return absent(status, ec);  // nothing there to remove
        }
        if (fs::is_symlink(status)) {
            fs::remove(at, ec);  // the link goes, its target stays
            return isMissing(at);
        }
    }
    return removeTreeNoFollow(at.string());
}

}  // namespace corvane::core
