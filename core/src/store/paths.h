#pragma once

#include <string>

namespace corvane::core {

// Creates a directory and its missing parents; new directories get `mode`. Throws std::runtime_error.
void ensureDirectory(const std::string& path, unsigned mode = 0700);

// Creates (or empties) a file that only its owner can read and write (0600), so that a stream opened
// on it afterwards keeps that mode. Throws std::runtime_error.
void createPrivateFile(const std::string& path);

// The relay directory: $CORVANE_RELAY_DIR, else $XDG_DATA_HOME/corvane/relay, else
// ~/.local/share/corvane/relay.
std::string relayDirectoryFromEnvironment();

}  // namespace corvane::core
