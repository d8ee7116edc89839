#pragma once

#include <filesystem>
#include <set>
#include <string>

// Every regular file below `dir`, by its path relative to it: what a wipe or a refused write left.
inline std::set<std::string> filesBelow(const std::string& dir) {
    namespace fs = std::filesystem;
    std::set<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file()) {
            files.insert(fs::relative(it->path(), dir).string());
        }
    }
    return files;
}
