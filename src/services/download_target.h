#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "util/local_paths.h"  // safeExtension

// Names and places of files saved to the Downloads folder. Names come from peers (a file message's
// name, a message's extension), so they are reduced to one plain component that cannot leave the folder.

// The longest file name the file system takes, in bytes of UTF-8.
inline constexpr qsizetype kMaxFileNameBytes = 255;

// The last path component of the name (after any "/" or "\"), without control or format characters
// (bidi overrides among them), at most kMaxFileNameBytes with its extension kept; none when that is
// empty, "." or "..".
std::optional<QString> safeFileName(const std::optional<QString>& name);

// A path in dir for the name that names nothing yet (not even a dangling link): the name itself, else
// "name (2).ext", "name (3).ext" and so on. None when dir does not exist, the name is not a safe
// component, or the path would not lie directly inside dir. `taken` counts further paths as named
// (files promised but not written yet).
std::optional<QString> freeTargetIn(const QString& dir, const QString& name,
                                    const std::function<bool(const QString&)>& taken = {});
