/*
 * Stores avatar pictures in the relay's avatars folder and maps the file: addresses it hands out
 * back to paths. upload checks the source with stat, its size and its leading bytes, then writes a
 * copy under a random hex name with an extension taken from the content, and returns fileUrl of
 * that copy. resolve percent-decodes such an address and accepts it only when its canonical path
 * lies directly in the canonical store folder.
 */
#include "social/avatar_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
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
    // True when `magic` appears at `offset`, and false when the buffer is too short for it: a WebP
    // needs at least 12 bytes, with "RIFF" at 0 and "WEBP" at 8.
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
    // No known kind; upload refuses the file then.
    return nullptr;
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
    // refuse ends the call, so only an existing regular file reaches the size check.
    if (localPath.empty() || ::stat(localPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        refuse("The picture cannot be read");
    }
    // The size from stat is checked before reading so a huge file is never loaded.
    if (static_cast<size_t>(info.st_size) > kMaxBytes) {
        refuse("The picture is too large");
    }
    std::ifstream in(localPath, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Stopping at end of file is the normal end; any other stop is a read failure.
    if (!in.good() && !in.eof()) {
        refuse("The picture cannot be read");
    }
    // Checked again on the bytes actually read, since the file can have grown after stat.
    if (bytes.size() > kMaxBytes) {
        refuse("The picture is too large");
    }
    const char* ext = imageExtension(bytes);
    if (ext == nullptr) {
        refuse("The file is not a picture");
    }
    // The store folder is made on demand, before the first picture goes in.
    ensureDirectory(dir_, 0755);
    const std::string path = dir_ + "/" + randomHex(16) + ext;
    // A fresh name, never an existing file: O_EXCL refuses to follow or overwrite anything there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        refuse("The picture cannot be stored");
    }
    size_t written = 0;
    // write can take fewer bytes than asked, so this loops; on an error or a zero write the
    // partial file is removed before refusing.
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
    // The address names the stored copy, not `localPath`.
    return fileUrl(path);
}

namespace {

// Gives -1 for any character that is not a hex digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string AvatarStore::resolve(const std::string& url) const {
    constexpr std::string_view kScheme = "file://";
    if (url.size() > 4096 || url.compare(0, kScheme.size(), kScheme) != 0) {
        return {};
    }
    std::string path;
    for (size_t i = kScheme.size(); i < url.size(); ++i) {
        if (url[i] != '%') {
            path += url[i];
            continue;
        }
        // A '%' needs two hex digits after it: "%41" decodes to 'A' and skips both digits, while
        // "%4" at the end or "%zz" gives the empty text.
        const int hi = i + 2 < url.size() ? hexValue(url[i + 1]) : -1;
        const int lo = hi >= 0 ? hexValue(url[i + 2]) : -1;
        if (lo < 0) {
            return {};
        }
        const char decoded = static_cast<char>(hi * 16 + lo);
        // A decoded NUL is refused, since the path is later handed to filesystem calls as a C
        // string.
        if (decoded == '\0') {
            return {};
        }
        path += decoded;
        i += 2;
    }
    std::error_code ec;
    // Both sides are canonical, with links and ".." resolved, so "avatars/../x" or a link that
    // leads out fails the parent comparison; a missing file fails through `ec`.
    const auto store = std::filesystem::canonical(dir_, ec);
    if (ec) {
        return {};
    }
    const auto file = std::filesystem::canonical(path, ec);
    if (ec || file.parent_path() != store || !std::filesystem::is_regular_file(file, ec)) {
        return {};
    }
    return file.string();
}

}  // namespace corvane::core
