#include "backup/safe_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "crypto/random_text.h"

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

// What the removals are to refuse, for the tests that show what a refusal leaves: the file or folder
// named in CORVANE_CORE_REFUSE_REMOVAL, known by what it is rather than by its name, so it stays
// refused wherever it is moved (also by a later removal, once its name is gone). Refused as the kernel
// refuses an immutable one: it cannot be renamed or removed, nor can what a folder holds. With "late:"
// before the path, only its own removal fails, as on a disk that fails on the way.
class Refusal {
public:
    Refusal() {
        const char* named = std::getenv("CORVANE_CORE_REFUSE_REMOVAL");
        if (named == nullptr || *named == '\0') {
            return;
        }
        *this = Refusal(std::string_view(named));
        static std::mutex mutex;
        static std::string lastNamed;
        static Refusal last{std::string_view()};
        std::lock_guard lock(mutex);
        if (active_) {
            lastNamed = named;
            last = *this;
        } else if (lastNamed == named) {
            *this = last;  // moved aside, or removed: what it was is still refused
        }
    }

    bool refusesRemoving(const fs::path& path) const {
        return active_ && (is(path) || (!late_ && is(path.parent_path())));
    }
    bool refusesMoving(const fs::path& path) const {
        return active_ && !late_ && (is(path) || is(path.parent_path()));
    }

private:
    explicit Refusal(std::string_view path) {
        constexpr std::string_view kLate = "late:";
        if (path.starts_with(kLate)) {
            late_ = true;
            path.remove_prefix(kLate.size());
        }
        struct stat st {};
        if (::lstat(std::string(path).c_str(), &st) == 0) {
            active_ = true;
            device_ = st.st_dev;
            inode_ = st.st_ino;
        }
    }
    bool is(const fs::path& path) const {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
    }
    bool active_ = false;
    bool late_ = false;
    dev_t device_{};
    ino_t inode_{};
};

// Depth first, a folder's entries before the folder; an entry that cannot be removed does not stop
// the rest. The depth is that of our own folders, never more than a path's length allows.
bool removeEntry(const fs::path& path, const Refusal& refusal) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) {
        return absent(status, ec);
    }
    bool all = true;
    if (fs::is_directory(status)) {
        fs::directory_iterator it(path, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            all = removeEntry(it->path(), refusal) && all;
        }
        all = all && !ec;
    }
    if (!refusal.refusesRemoving(path)) {
        fs::remove(path, ec);
    }
    return all && isMissing(path);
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

// The renames of one all-or-nothing removal, in the order made, so that they can be undone.
class Moves {
public:
    explicit Moves(const Refusal& refusal) : refusal_(refusal) {}

    // Never onto something already there.
    bool move(const fs::path& from, const fs::path& to) const {
        return !refusal_.refusesMoving(from) &&
               ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    }
    bool moveKept(const fs::path& from, const fs::path& to) {
        if (!move(from, to)) {
            return false;
        }
        made_.emplace_back(from, to);
        return true;
    }
    // Each entry below `folder` moved once and back; false at the first one that cannot be.
    bool tryEachBelow(const fs::path& folder, const std::string& probeName) {
        std::vector<fs::path> entries;  // listed first: the folder changes while they are tried
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            entries.push_back(it->path());
        }
        if (ec) {
            return false;
        }
        const fs::path probe = folder / probeName;
        for (const fs::path& entry : entries) {
            const auto status = fs::symlink_status(entry, ec);
            if (ec || !move(entry, probe)) {
                return false;
            }
            if (!move(probe, entry)) {
                made_.emplace_back(entry, probe);  // for the putting back to try again
                return false;
            }
            if (fs::is_directory(status) && !tryEachBelow(entry, probeName)) {
                return false;
            }
        }
        return true;
    }
    // Undoes every rename, the last first.
    void putBack() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            move(it->second, it->first);
        }
        made_.clear();
    }

private:
    const Refusal& refusal_;
    std::vector<std::pair<fs::path, fs::path>> made_;
};

// The start of the names trees are set aside under, beside where they were.
std::string asidePrefix(const fs::path& at) {
    return "." + at.filename().string() + ".removing-";
}

}  // namespace

bool removeTreeNoFollow(const std::string& path) {
    return path.empty() || removeEntry(fs::path(path), Refusal());
}

bool removeBelow(const std::string& root, const std::string& relative) {
    const Found found = locate(root, relative);
    switch (found.kind) {
        case Found::Kind::absent:
            return true;  // nothing there to remove
        case Found::Kind::link: {
            std::error_code ec;
            if (!Refusal().refusesRemoving(found.at)) {
                fs::remove(found.at, ec);  // the link goes, its target stays
            }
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

AllOrNothing removeAllOrNothing(const std::vector<TreeBelow>& trees) {
    const Refusal refusal;
    Moves moves(refusal);
    const std::string token = randomHex(8);
    std::vector<fs::path> aside;
    std::vector<fs::path> folders;  // of those, the real folders, whose entries are tried
    for (const auto& [root, relative] : trees) {
        const Found found = locate(root, relative);
        if (found.kind == Found::Kind::absent) {
            continue;
        }
        if (found.kind != Found::Kind::entry && found.kind != Found::Kind::link) {
            moves.putBack();
            return AllOrNothing::kept;
        }
        std::error_code ec;
        const bool folder = fs::is_directory(fs::symlink_status(found.at, ec));
        const fs::path to = found.at.parent_path() / (asidePrefix(found.at) + token);
        if (ec || !moves.moveKept(found.at, to)) {
            moves.putBack();
            return AllOrNothing::kept;
        }
        aside.push_back(to);
        if (folder) {
            folders.push_back(to);
        }
    }
    for (const fs::path& folder : folders) {
        if (!moves.tryEachBelow(folder, ".probe-" + token)) {
            moves.putBack();
            return AllOrNothing::kept;
        }
    }
    bool all = true;
    for (const fs::path& tree : aside) {
        all = removeEntry(tree, refusal) && all;
    }
    return all ? AllOrNothing::removed : AllOrNothing::leftover;
}

bool removeSetAside(const TreeBelow& tree) {
    const fs::path relative(tree.second);
    if (tree.first.empty() || relative.empty() || relative.is_absolute()) {
        return false;
    }
    // The folder the tree was set aside in, walked as the tree is.
    fs::path folder(tree.first);
    if (relative.has_parent_path()) {
        const Found found = locate(tree.first, relative.parent_path().string());
        if (found.kind != Found::Kind::entry) {
            return found.kind == Found::Kind::absent;
        }
        folder = found.at;
    }
    std::error_code ec;
    const auto status = fs::symlink_status(folder, ec);
    if (!fs::is_directory(status)) {
        return absent(status, ec);
    }
    const std::string prefix = asidePrefix(relative);
    std::vector<fs::path> left;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().starts_with(prefix)) {
            left.push_back(it->path());
        }
    }
    const Refusal refusal;
    bool all = !ec;
    for (const fs::path& path : left) {
        all = removeEntry(path, refusal) && all;
    }
    return all;
}

}  // namespace corvane::core
