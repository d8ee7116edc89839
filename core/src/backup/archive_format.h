#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <sodium.h>

namespace corvane::core {

// Why an archive was refused; each becomes its own reply code, so the client can say which it was
// without showing the library's text.
enum class ArchiveFault {
    wrongSecret,  // the password or the phrase does not open it
    damaged,      // changed, cut short or with bytes after its end
    unsupported,  // a layout or key derivation this library does not read, or parameters over the caps
};

class ArchiveError : public std::runtime_error {
public:
    ArchiveError(ArchiveFault fault, const std::string& what) : std::runtime_error(what), fault_(fault) {}
    ArchiveFault fault() const { return fault_; }

private:
    ArchiveFault fault_;
};

// The fixed header of a backup archive, read by its bytes, never by the file's extension:
//   "CVABAK" | u8 layout (1 ".cva", 0 ".olx") | u8 kdf (1 Argon2id: u32 ops, u32 mem; 2 PBKDF2-HMAC-SHA256:
//   u32 iterations) | 16-byte salt | u16 hint length | hint | 24-byte secret-stream header.
// Integers are little-endian. The whole header is the associated data of every chunk.
struct ArchiveHeader {
    static constexpr uint8_t kLayoutCva = 1;
    static constexpr uint8_t kLayoutOlx = 0;
    static constexpr uint8_t kKdfArgon2id = 1;
    static constexpr uint8_t kKdfPbkdf2 = 2;
    static constexpr uint32_t kMaxArgonOps = 10;
    static constexpr uint32_t kMaxArgonMem = 1u << 30;
    static constexpr uint32_t kMinPbkdf2Iterations = 100'000;
    static constexpr uint32_t kMaxPbkdf2Iterations = 10'000'000;
    static constexpr size_t kMaxHintBytes = 256;
    static constexpr size_t kSaltBytes = 16;

    uint8_t layout = kLayoutCva;
    uint8_t kdf = kKdfArgon2id;
    uint32_t ops = 0;  // Argon2id passes, or PBKDF2 iterations
    uint32_t mem = 0;  // Argon2id memory in bytes
    std::array<uint8_t, kSaltBytes> salt{};
    std::string hint;
    std::array<uint8_t, crypto_secretstream_xchacha20poly1305_HEADERBYTES> streamHeader{};

    std::vector<uint8_t> serialize() const;
    // Reads a header from the start of `read` (which fills a buffer or throws); checks every cap before
    // any work is done. Throws ArchiveError.
    static ArchiveHeader parse(const std::function<void(uint8_t*, size_t)>& read,
                               std::vector<uint8_t>* rawOut = nullptr);
};

// The archive key: BLAKE2b-256(KDF(password, salt) || phrase key), the phrase key being the BLAKE2b of
// the phrase's BIP-39 seed keyed by the salt. Both halves are needed to open it.
std::array<uint8_t, 32> archiveKey(const ArchiveHeader& header, const std::string& password,
                                   const std::string& phrase);

// Writes every byte to `fd`, retrying after interruptions; throws std::runtime_error.
void writeAllBytes(int fd, const uint8_t* data, size_t size);

// PBKDF2-HMAC-SHA256 with one 32-byte block.
std::array<uint8_t, 32> pbkdf2Sha256(const std::string& password, std::span<const uint8_t> salt,
                                     uint32_t iterations);

// What an archive holds after its header: a manifest, then entries of a kind, a relative path and bytes.
struct ArchiveManifest {
    std::string userId;
    int64_t createdMs = 0;
    bool includeAttachments = true;
};

enum class EntryKind : uint8_t { database = 1, file = 2 };

// Writes the plaintext of an archive in chunks of at most 1 MiB to a file descriptor it does not own.
class ArchiveWriter {
public:
    static constexpr size_t kChunkBytes = 1u << 20;

    ArchiveWriter(int fd, const ArchiveHeader& header, const std::array<uint8_t, 32>& key);
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    void writeManifest(const ArchiveManifest& manifest);
    // Streams `size` bytes from `source` (which fills a buffer) as one entry.
    void writeEntry(EntryKind kind, const std::string& path, uint64_t size,
                    const std::function<void(uint8_t*, size_t)>& source);
    // Pushes what is buffered as the final chunk.
    void finish();
    // Called before each chunk; may throw to stop (a deadline, a wipe).
    std::function<void()> beforeChunk;

private:
    void append(const uint8_t* data, size_t size);
    void pushChunk(bool final);

    int fd_;
    std::vector<uint8_t> ad_;
    crypto_secretstream_xchacha20poly1305_state state_{};
    std::vector<uint8_t> buffer_;
    bool finished_ = false;
};

// Reads an archive's plaintext: the header first, then the manifest and entries in order.
class ArchiveReader {
public:
    // `read` fills a buffer exactly or answers false at the end of the file (any partial read is damage).
    using Source = std::function<size_t(uint8_t*, size_t)>;

    explicit ArchiveReader(Source source);
    ~ArchiveReader();

    const ArchiveHeader& header() const { return header_; }
    // Opens the stream with the password and phrase; the first chunk tells a wrong secret.
    void open(const std::string& password, const std::string& phrase);
    ArchiveManifest readManifest();
    struct Entry {
        EntryKind kind;
        std::string path;
        uint64_t size;
    };
    // The next entry's heading, or nothing at the end (after the final chunk, with nothing behind it).
    std::optional<Entry> nextEntry();
    // The entry's bytes, passed to `sink` piece by piece.
    void readBody(uint64_t size, const std::function<void(const uint8_t*, size_t)>& sink);

private:
    void readExact(uint8_t* out, size_t size);
    bool fillPlain();
    void need(size_t size);

    Source source_;
    ArchiveHeader header_;
    std::vector<uint8_t> ad_;
    crypto_secretstream_xchacha20poly1305_state state_{};
    std::vector<uint8_t> plain_;
    size_t offset_ = 0;
    bool final_ = false;
    bool first_ = true;
};

}  // namespace corvane::core
