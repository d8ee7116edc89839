#pragma once

#include <functional>

#include <cstdint>
#include <string>
#include <vector>

#include "relay/relay_limits.h"

namespace corvane::core {

// The relay's store of attached files. Every file is encrypted before it leaves the sender
// (XChaCha20-Poly1305 secret stream under a fresh key per file); the key travels only inside the sealed
// message, so the relay holds ciphertext alone. Files are named by ids the core generates; an id that
// is not one of ours is refused before it becomes a path.
class BlobStore {
public:
    explicit BlobStore(std::string relayDir);

    struct Stored {
        std::string fileId;
        std::string key;   // base64
        int64_t size = 0;  // plaintext bytes
    };

    Stored putFile(const std::string& sourcePath);
    Stored putBytes(const std::vector<uint8_t>& bytes);
    // Decrypts a stored file into `destPath` (written beside it, then renamed); throws when the file is
    // missing, damaged or the key is wrong, leaving nothing at `destPath`. `progress`, when given, is
    // told the stored bytes read so far and the stored file's size after each piece. A stored file over
    // `maxStored` bytes is refused before anything of it is read.
    using Progress = std::function<void(uint64_t done, uint64_t total)>;
    void fetchTo(const std::string& fileId, const std::string& key, const std::string& destPath,
                 const Progress& progress = {}, uint64_t maxStored = relay_limits::kFile) const;
    void remove(const std::string& fileId) const;

    // 32 lower-case hexadecimal digits from the secure generator.
    static std::string newFileId();
    static bool isValidFileId(const std::string& fileId);

private:
    std::string pathOf(const std::string& fileId) const;
    Stored encrypt(const std::string& fileId, const std::string& tmp, const std::vector<uint8_t>* bytes,
                   const std::string* sourcePath);

    std::string dir_;
};

}  // namespace corvane::core
