#pragma once

#include <string>

namespace corvane::core {

// Removes a file or folder tree without following symbolic links: a link is removed itself, never what
// it points to. Missing paths are fine.
void removeTreeNoFollow(const std::string& path);

// Removes `root`/`relative` when every folder from `root` down to it is a real folder (no link on the
// way); `root` itself is never removed. False when the path was refused.
bool removeBelow(const std::string& root, const std::string& relative);

}  // namespace corvane::core
