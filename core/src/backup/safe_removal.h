#pragma once

#include <string>
#include <utility>
#include <vector>

namespace corvane::core {

// Removes a file or folder tree without following symbolic links: a link is removed itself, never what
// it points to. It goes on past what it cannot remove, so as much as possible is gone. True when
// nothing is left at `path` (a missing path is fine); false when something there stays.
bool removeTreeNoFollow(const std::string& path);

// Removes `root`/`relative` when every folder from `root` down to it is a real folder (no link on the
// way); `root` itself is never removed. True when nothing is left there (also when it never was);
// false when the path was refused or part of it could not be removed.
bool removeBelow(const std::string& root, const std::string& relative);

// A tree to remove: `relative` below `root`, walked as removeBelow walks it.
using TreeBelow = std::pair<std::string, std::string>;

enum class AllOrNothing {
    removed,   // nothing is left of any of the trees
    kept,      // something could not go: every tree is where and as it was, nothing was removed
    leftover,  // every tree has left its place, but part of what they held stays, set aside
};

// Removes every tree, or none of them. Each tree is first moved aside within its own folder, then
// every entry in it is moved once and back: renames, which the kernel refuses wherever it would
// refuse the removal (no right to, an immutable or append-only file, a mount point), and which can be
// undone. Only when all of them passed is anything removed; when one did not, every tree is put back.
// What fails after that (a disk error) leaves the rest set aside, no longer in its place.
AllOrNothing removeAllOrNothing(const std::vector<TreeBelow>& trees);

// Removes what earlier all-or-nothing removals of `tree` left set aside. True when none is left.
bool removeSetAside(const TreeBelow& tree);

}  // namespace corvane::core
