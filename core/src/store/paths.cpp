/*
 * Sets up the files and directories of the store. ensureDirectory() builds a directory path one
 * level at a time. createPrivateFile() makes an owner-only file. relayDirectoryFromEnvironment()
 * chooses the relay location from environment variables.
 */
#include "store/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace corvane::core {

void ensureDirectory(const std::string& path, unsigned mode) {
    if (path.empty()) {
        throw std::runtime_error("empty directory path");
    }
    // Starting at 1 skips a leading '/'. Example: "/a/b" creates "/a", then "/a/b".
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string part = path.substr(0, pos);
            // EEXIST is also returned when a file stands at that name, so the stat below checks
            // that the result is a directory.
            if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
                throw std::runtime_error("cannot create directory: " + std::string(std::strerror(errno)));
            }
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw std::runtime_error("not a directory");
    }
}

void createPrivateFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot create file: " + std::string(std::strerror(errno)));
    }
    ::fchmod(fd, 0600);  // an existing file keeps its mode on open
    ::close(fd);
}

std::string relayDirectoryFromEnvironment() {
    if (const char* dir = std::getenv("CORVANE_RELAY_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    // XDG_DATA_HOME is only used when it is absolute, and an empty CORVANE_RELAY_DIR is ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        return std::string(xdg) + "/corvane/relay";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "/tmp") + "/.local/share/corvane/relay";
}

}  // namespace corvane::core
