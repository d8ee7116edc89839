#pragma once

#include <string>

namespace corvane::core {

// Removes a file or folder tree without following symbolic links: a link is removed itself, never what
// it points to. It goes on past what it cannot remove, so as much as possible is gone. True when
// nothing is left at `path` (a missing path is fine); false when something there stays.
bool removeTreeNoFollow(const std::string& path);

// Removes `root`/`relative` when every folder from `root` down to it is a real folder (no link on the
// way); `root` itself is never removed. True when nothing is left there (also when it never was);
// false when the path was refused or part of it could not be removed.
bool removeBelow(const std::string& root, const std::string& relative);

// Whether removeBelow(root, relative) would find nothing in its way that this process may not
// remove: every folder in the tree, and the one holding it, may be written and searched. Links are
// not followed. A tree that is not there can be removed.
bool canRemoveBelow(const std::string& root, const std::string& relative);

}  // namespace corvane::core
