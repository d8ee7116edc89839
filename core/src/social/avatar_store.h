#pragma once

#include <string>

namespace corvane::core {

// Avatar images uploaded to the relay: copied into its "avatars" folder under a fresh random name and
// addressed by a file: URL that every account on the machine can load.
class AvatarStore {
public:
    static constexpr size_t kMaxBytes = 10 * 1024 * 1024;

    explicit AvatarStore(std::string relayDir);

    // Copies the picture at `localPath` and returns its address. Throws MethodError for a path that is
    // not a readable regular file, a file above kMaxBytes, or one that is not a PNG, JPEG, GIF, WebP or
    // BMP picture.
    std::string upload(const std::string& localPath) const;

    // The picture an address of upload() names: a "file://" address whose canonical path is a regular
    // file directly inside the store. Any other address (another folder, "..", a link leading out,
    // a missing file) gives the empty text.
    std::string resolve(const std::string& url) const;
    // True for an address resolve() accepts.
    bool issued(const std::string& url) const { return !resolve(url).empty(); }

private:
    std::string dir_;
};

// "file://" and the absolute path, percent-encoded outside unreserved characters and "/".
std::string fileUrl(const std::string& absolutePath);

}  // namespace corvane::core
