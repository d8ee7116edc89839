#include "backup/safe_removal.h"

#include <fcntl.h>
#include <unistd.h>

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

// By the rights this process acts with (a process that gave up its power over file permissions is
// held to them, as its removals will be).
bool mayEmpty(const fs::path& folder) {
    return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool canEmptyTree(const fs::path& folder) {
    if (!mayEmpty(folder)) {
        return false;
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto status = fs::symlink_status(it->path(), ec);
        if (ec) {
            return false;
        }
        if (fs::is_directory(status) && !canEmptyTree(it->path())) {
            return false;
        }
    }
    return !ec;
}

// What removeBelow(root, relative) finds at the end of its path, walked without following links.
struct Found {
    enum class Kind {
        refused,  // a path that is not ours to walk, or a root that is not a folder
        absent,   // nothing there (also no root): nothing to remove
        unknown,  // an error on the way leaves it unknown
        link,     // a link on the way: only the link goes
        entry,    // a file or folder tree
    } kind;
    fs::path at;
};

Found locate(const std::string& root, const std::string& relative) {
    const fs::path rel(relative);
    if (root.empty() || relative.empty() || rel.is_absolute()) {
        return {Found::Kind::refused, {}};
    }
    fs::path at(root);
    std::error_code ec;
    const auto rootStatus = fs::symlink_status(at, ec);
    if (absent(rootStatus, ec)) {
        return {Found::Kind::absent, at};
    }
    if (!fs::is_directory(rootStatus)) {
        return {Found::Kind::refused, at};
    }
    for (const auto& part : rel) {
        if (part == ".." || part == "." || part.empty()) {
            return {Found::Kind::refused, at};
        }
        at /= part;
        const auto status = fs::symlink_status(at, ec);
        if (!fs::exists(status)) {
            return {absent(status, ec) ? Found::Kind::absent : Found::Kind::unknown, at};
        }
        if (fs::is_symlink(status)) {
            return {Found::Kind::link, at};
        }
    }
    return {Found::Kind::entry, at};
}

}  // namespace

bool canRemoveBelow(const std::string& root, const std::string& relative) {
    const Found found = locate(root, relative);
    switch (found.kind) {
        case Found::Kind::absent:
            return true;
        case Found::Kind::link:
            return mayEmpty(found.at.parent_path());
        case Found::Kind::entry: {
            std::error_code ec;
            const auto status = fs::symlink_status(found.at, ec);
            return !ec && mayEmpty(found.at.parent_path()) &&
                   (!fs::is_directory(status) || canEmptyTree(found.at));
        }
        case Found::Kind::refused:
        case Found::Kind::unknown:
            break;
    }
    return false;
}

bool removeTreeNoFollow(const std::string& path) {
    return path.empty() || removeEntry(fs::path(path));
}

bool removeBelow(const std::string& root, const std::string& relative) {
    const Found found = locate(root, relative);
    switch (found.kind) {
        case Found::Kind::absent:
            return true;  // nothing there to remove
        case Found::Kind::link: {
            std::error_code ec;
            fs::remove(found.at, ec);  // the link goes, its target stays
            return isMissing(found.at);
        }
        case Found::Kind::entry:
            return removeTreeNoFollow(found.at.string());
        case Found::Kind::refused:
        case Found::Kind::unknown:
            break;
    }
    return false;
}

}  // namespace corvane::core
