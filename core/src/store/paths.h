#pragma once

#include <string>

namespace corvane::core {

// Creates a directory and its missing parents; new directories get `mode`. Throws std::runtime_error.
void ensureDirectory(const std::string& path, unsigned mode = 0700);

// The relay directory: $CORVANE_RELAY_DIR, else $XDG_DATA_HOME/corvane/relay, else
// ~/.local/share/corvane/relay.
std::string relayDirectoryFromEnvironment();

}  // namespace corvane::core
