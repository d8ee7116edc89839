#include "social/avatar_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "crypto/random_text.h"
#include "store/paths.h"
#include "system/reply.h"

namespace corvane::core {

namespace {

// The picture kind by its first bytes; the name the user gave the file is not trusted.
const char* imageExtension(const std::vector<char>& b) {
    const auto starts = [&b](const char* magic, size_t offset = 0) {
        const size_t n = std::strlen(magic);
        return b.size() >= offset + n && std::memcmp(b.data() + offset, magic, n) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n")) {
        return ".png";
    }
    if (starts("\xff\xd8\xff")) {
        return ".jpg";
    }
    if (starts("GIF87a") || starts("GIF89a")) {
        return ".gif";
    }
    if (starts("RIFF") && starts("WEBP", 8)) {
        return ".webp";
    }
    if (starts("BM")) {
        return ".bmp";
    }
    return nullptr;
}

[[noreturn]] void refuse(const std::string& why) {
    throw MethodError(kCodeFailed, why);
}

}  // namespace

std::string fileUrl(const std::string& absolutePath) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (const unsigned char c : absolutePath) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

AvatarStore::AvatarStore(std::string relayDir) : dir_(std::move(relayDir) + "/avatars") {}

std::string AvatarStore::upload(const std::string& localPath) const {
    struct stat info {};
    if (localPath.empty() || ::stat(localPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        refuse("The picture cannot be read");
    }
    if (static_cast<size_t>(info.st_size) > kMaxBytes) {
        refuse("The picture is too large");
    }
    std::ifstream in(localPath, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        refuse("The picture cannot be read");
    }
    if (bytes.size() > kMaxBytes) {
        refuse("The picture is too large");
    }
    const char* ext = imageExtension(bytes);
    if (ext == nullptr) {
        refuse("The file is not a picture");
    }
    ensureDirectory(dir_, 0755);
    const std::string path = dir_ + "/" + randomHex(16) + ext;
    // A fresh name, never an existing file: O_EXCL refuses to follow or overwrite anything there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        refuse("The picture cannot be stored");
    }
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            ::close(fd);
            ::unlink(path.c_str());
            refuse("The picture cannot be stored");
        }
        written += static_cast<size_t>(n);
    }
    ::close(fd);
    return fileUrl(path);
}

}  // namespace corvane::core
