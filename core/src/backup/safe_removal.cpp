#include "backup/safe_removal.h"

#include <filesystem>

namespace corvane::core {

namespace fs = std::filesystem;

void removeTreeNoFollow(const std::string& path) {
    if (path.empty()) {
        return;
    }
    std::error_code ec;
    // remove_all removes a link as a link, and does not descend through links inside the tree.
    fs::remove_all(path, ec);
}

bool removeBelow(const std::string& root, const std::string& relative) {
    const fs::path rel(relative);
    if (root.empty() || relative.empty() || rel.is_absolute()) {
        return false;
    }
    fs::path at(root);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(at, ec))) {
        return false;
    }
    for (const auto& part : rel) {
        if (part == ".." || part == "." || part.empty()) {
            return false;
        }
        at /= part;
        const auto status = fs::symlink_status(at, ec);
        if (!fs::exists(status)) {
            return true;  // nothing there to remove
        }
        if (fs::is_symlink(status)) {
            fs::remove(at, ec);  // the link goes, its target stays
            return true;
        }
    }
    removeTreeNoFollow(at.string());
    return true;
}

}  // namespace corvane::core
