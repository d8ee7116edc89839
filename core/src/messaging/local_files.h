#pragma once

#include <string>

namespace corvane::core {

class Account;

// The account's chat files, laid out the way the client computes their paths:
// <support>/prod/users/<user id>/files/<id[0..2)>/<id[2..4)>/<id><extension>.
class LocalFiles {
public:
    explicit LocalFiles(const Account& account);
    explicit LocalFiles(std::string baseDir) : base_(std::move(baseDir)) {}

    // Throws std::invalid_argument for an id that is not one of ours or an unsafe extension.
    std::string pathOf(const std::string& fileId, const std::string& extension) const;
    // Copies `source` in under a new id; returns the id.
    std::string copyIn(const std::string& source, const std::string& extension) const;
    void remove(const std::string& fileId, const std::string& extension) const;
    const std::string& baseDir() const { return base_; }

    // "." and 1 to 10 letters or digits, or empty.
    static bool isSafeExtension(const std::string& extension);
    // The extension of a path's file name when it is safe, else empty.
    static std::string extensionOf(const std::string& path);

private:
    std::string base_;
};

}  // namespace corvane::core
