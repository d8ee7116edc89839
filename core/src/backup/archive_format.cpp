/*
 * Encodes and decodes the encrypted backup archive: a plain header, then a libsodium secret stream
 * of length-prefixed chunks, each authenticated with the whole header as associated data.
 * ArchiveWriter collects manifest and entry bytes into chunks of at most 1 MiB, pushes each when
 * more data arrives, and ends with a final-tagged chunk in finish(). ArchiveReader parses the
 * header when constructed and derives the same key in open(). It then decrypts chunk by chunk into
 * plain_, while readManifest, nextEntry and readBody consume those bytes at offset_. The manifest
 * must be read first, and each body in full before the next heading.
 */
#include "backup/archive_format.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "crypto/bip39.h"
#include "crypto/peer_json.h"

namespace corvane::core {

namespace {

constexpr char kMagic[6] = {'C', 'V', 'A', 'B', 'A', 'K'};
// The largest ciphertext a chunk prefix may claim: a full 1 MiB plaintext chunk plus the stream's
// authentication overhead. The reader refuses larger lengths before allocating.
constexpr size_t kMaxChunkCipher = ArchiveWriter::kChunkBytes + crypto_secretstream_xchacha20poly1305_ABYTES;
constexpr size_t kMaxManifestBytes = 64 * 1024;
// Both sides enforce this cap. The writer refuses a longer path and the reader treats one as
// damage, so a path written is always a path readable.
constexpr size_t kMaxPathBytes = 1024;

// Every integer in the format is little-endian, low byte first.
void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
uint32_t getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t getU64(const uint8_t* p) {
    return static_cast<uint64_t>(getU32(p)) | static_cast<uint64_t>(getU32(p + 4)) << 32;
}

[[noreturn]] void damaged(const char* what) {
    throw ArchiveError(ArchiveFault::damaged, what);
}
[[noreturn]] void unsupported(const char* what) {
    throw ArchiveError(ArchiveFault::unsupported, what);
}

}  // namespace

// A write may store fewer bytes than asked, so the loop advances past what was written. An
// interrupted call is retried, and any other error, or a write of zero bytes, throws.
void writeAllBytes(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error("cannot write a file");
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// The output must equal what parse collects byte for byte, because both sides use it as associated
// data. mem is written only for Argon2id, so a PBKDF2 header is four bytes shorter.
std::vector<uint8_t> ArchiveHeader::serialize() const {
    if (hint.size() > kMaxHintBytes) {
        throw std::invalid_argument("hint too long");
    }
    std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
    out.push_back(layout);
    out.push_back(kdf);
    putU32(out, ops);
    if (kdf == kKdfArgon2id) {
        putU32(out, mem);
    }
    out.insert(out.end(), salt.begin(), salt.end());
    // The hint length takes two bytes; the check above keeps it at 256 or fewer.
    putU16(out, static_cast<uint16_t>(hint.size()));
    out.insert(out.end(), hint.begin(), hint.end());
    out.insert(out.end(), streamHeader.begin(), streamHeader.end());
    return out;
}

// Every byte taken is appended to raw, so rawOut receives exactly the header as stored, ready to
// serve as associated data. Each field is checked as soon as it is read, before any further read:
// the magic, then the layout and kdf pair, then the cost caps. An oversized cost therefore never
// reaches a key derivation.
ArchiveHeader ArchiveHeader::parse(const std::function<void(uint8_t*, size_t)>& read,
                                   std::vector<uint8_t>* rawOut) {
    std::vector<uint8_t> raw;
    auto take = [&](size_t n) {
        const size_t at = raw.size();
        raw.resize(at + n);
        read(raw.data() + at, n);
        return raw.data() + at;
    };
    ArchiveHeader h;
    if (std::memcmp(take(sizeof kMagic), kMagic, sizeof kMagic) != 0) {
        unsupported("not a backup archive");
    }
    const uint8_t* p = take(2);
    h.layout = p[0];
    h.kdf = p[1];
    // Each layout has its one key derivation.
    if (!(h.layout == kLayoutCva && h.kdf == kKdfArgon2id) &&
        !(h.layout == kLayoutOlx && h.kdf == kKdfPbkdf2)) {
        unsupported("unknown archive layout");
    }
    // An Argon2id header also carries mem; a PBKDF2 header has ops alone, read as its iteration
    // count.
    h.ops = getU32(take(4));
    if (h.kdf == kKdfArgon2id) {
        h.mem = getU32(take(4));
        if (h.ops < crypto_pwhash_argon2id_OPSLIMIT_MIN || h.ops > kMaxArgonOps ||
            h.mem < crypto_pwhash_argon2id_MEMLIMIT_MIN || h.mem > kMaxArgonMem) {
            unsupported("key derivation parameters out of range");
        }
    } else if (h.ops < kMinPbkdf2Iterations || h.ops > kMaxPbkdf2Iterations) {
        unsupported("key derivation parameters out of range");
    }
    std::memcpy(h.salt.data(), take(kSaltBytes), kSaltBytes);
    p = take(2);
    const size_t hintLength = static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8;
    // The length is checked before the read, so a claimed length such as 65535 never turns into a
    // read of that size.
    if (hintLength > kMaxHintBytes) {
        damaged("hint too long");
    }
    p = take(hintLength);
    h.hint.assign(reinterpret_cast<const char*>(p), hintLength);
    std::memcpy(h.streamHeader.data(), take(h.streamHeader.size()), h.streamHeader.size());
    if (rawOut != nullptr) {
        *rawOut = std::move(raw);
    }
    return h;
}

// One block is enough because a SHA-256 output already is the 32 bytes wanted, so the block index
// is fixed at 1. The first HMAC covers the salt and index, each later one covers the previous
// output, and t accumulates the XOR of all of them. With 1 or 0 iterations the loop is skipped and
// t is just the first HMAC.
std::array<uint8_t, 32> pbkdf2Sha256(const std::string& password, std::span<const uint8_t> salt,
                                     uint32_t iterations) {
    const auto* key = reinterpret_cast<const unsigned char*>(password.data());
    std::array<uint8_t, 32> u{};
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, key, password.size());
    crypto_auth_hmacsha256_update(&st, salt.data(), salt.size());
    const unsigned char blockIndex[4] = {0, 0, 0, 1};
    crypto_auth_hmacsha256_update(&st, blockIndex, sizeof blockIndex);
    crypto_auth_hmacsha256_final(&st, u.data());
    std::array<uint8_t, 32> t = u;
    for (uint32_t i = 1; i < iterations; ++i) {
        crypto_auth_hmacsha256_init(&st, key, password.size());
        crypto_auth_hmacsha256_update(&st, u.data(), u.size());
        crypto_auth_hmacsha256_final(&st, u.data());
        for (size_t k = 0; k < t.size(); ++k) {
            t[k] ^= u[k];
        }
    }
    sodium_memzero(u.data(), u.size());
    sodium_memzero(&st, sizeof st);
    return t;
}

// Fills `both` with two 32-byte halves: the password half from the header's KDF and costs, and the
// phrase half from the BIP-39 seed hashed with the salt as key. The key is the BLAKE2b-256 of all
// 64 bytes, so changing the password, the phrase or the salt gives another key.
std::array<uint8_t, 32> archiveKey(const ArchiveHeader& header, const std::string& password,
                                   const std::string& phrase) {
    std::array<uint8_t, 64> both{};
    if (header.kdf == ArchiveHeader::kKdfArgon2id) {
        // A nonzero return from crypto_pwhash becomes a runtime_error.
        if (crypto_pwhash(both.data(), 32, password.data(), password.size(), header.salt.data(), header.ops,
                          header.mem, crypto_pwhash_ALG_ARGON2ID13) != 0) {
            throw std::runtime_error("out of memory for the key derivation");
        }
    } else {
        const auto k = pbkdf2Sha256(password, header.salt, header.ops);
        std::memcpy(both.data(), k.data(), 32);
    }
    auto seed = mnemonicToSeed(phrase);
    crypto_generichash(both.data() + 32, 32, seed.data(), seed.size(), header.salt.data(),
                       header.salt.size());
    sodium_memzero(seed.data(), seed.size());
    std::array<uint8_t, 32> key{};
    crypto_generichash(key.data(), key.size(), both.data(), both.size(), nullptr, 0);
    sodium_memzero(both.data(), both.size());
    return key;
}

// The header is copied so init_push can fill its stream header before it is serialized; the
// caller's header is left as passed. The serialized bytes go to the file first and are kept in ad_
// for every chunk.
ArchiveWriter::ArchiveWriter(int fd, const ArchiveHeader& header, const std::array<uint8_t, 32>& key)
    : fd_(fd) {
    ArchiveHeader h = header;
    crypto_secretstream_xchacha20poly1305_init_push(&state_, h.streamHeader.data(), key.data());
    ad_ = h.serialize();
    writeAllBytes(fd_, ad_.data(), ad_.size());
    buffer_.reserve(kChunkBytes);
}

ArchiveWriter::~ArchiveWriter() {
    sodium_memzero(&state_, sizeof state_);
    sodium_memzero(buffer_.data(), buffer_.size());
}

// A full buffer is pushed only when more bytes arrive, so some bytes always remain for finish to
// push as the final chunk. For example, exactly 1 MiB of data leaves the buffer full rather than
// producing a message-tagged chunk.
void ArchiveWriter::append(const uint8_t* data, size_t size) {
    while (size > 0) {
        if (buffer_.size() == kChunkBytes) {
            pushChunk(false);
        }
        const size_t n = std::min(size, kChunkBytes - buffer_.size());
        buffer_.insert(buffer_.end(), data, data + n);
        data += n;
        size -= n;
    }
}

// beforeChunk runs before any byte of the chunk is written, so a throw there leaves the file
// ending at the previous chunk. Each chunk is a four-byte little-endian ciphertext length followed
// by the ciphertext, which is the plaintext size plus ABYTES; a full chunk therefore has length
// 1048576 + ABYTES.
void ArchiveWriter::pushChunk(bool final) {
    if (beforeChunk) {
        beforeChunk();
    }
    std::vector<uint8_t> out(4 + buffer_.size() + crypto_secretstream_xchacha20poly1305_ABYTES);
    unsigned long long length = 0;
    crypto_secretstream_xchacha20poly1305_push(&state_, out.data() + 4, &length, buffer_.data(),
                                               buffer_.size(), ad_.data(), ad_.size(),
                                               final ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                                                     : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
    for (size_t i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(length >> (8 * i));
    }
    writeAllBytes(fd_, out.data(), 4 + static_cast<size_t>(length));
    sodium_memzero(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void ArchiveWriter::writeManifest(const ArchiveManifest& manifest) {
    // The manifest is a four-byte little-endian length followed by the JSON text, appended to the
    // plaintext stream like any other bytes.
    const std::string text = nlohmann::json{{"user_id", manifest.userId},
                                            {"created_ms", manifest.createdMs},
                                            {"include_attachments", manifest.includeAttachments}}
                                 .dump();
    // Sized up front (length, then the text): growing an empty vector byte by byte trips GCC 12's
    // overflow analysis at -O3.
    std::vector<uint8_t> out(4 + text.size());
    for (size_t i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(text.size() >> (8 * i));
    }
    std::copy(text.begin(), text.end(), out.begin() + 4);
    append(out.data(), out.size());
}

void ArchiveWriter::writeEntry(EntryKind kind, const std::string& path, uint64_t size,
                               const std::function<void(uint8_t*, size_t)>& source) {
    if (path.size() > kMaxPathBytes) {
        throw std::invalid_argument("path too long");
    }
    // Sized up front, as the manifest: kind, path length, path, entry size.
    std::vector<uint8_t> head(1 + 2 + path.size() + 8);
    head[0] = static_cast<uint8_t>(kind);
    // The path length is stored as two little-endian bytes; the 1024 cap keeps it within them.
    head[1] = static_cast<uint8_t>(path.size());
    head[2] = static_cast<uint8_t>(path.size() >> 8);
    std::copy(path.begin(), path.end(), head.begin() + 3);
    for (size_t i = 0; i < 8; ++i) {
        head[3 + path.size() + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    append(head.data(), head.size());
    // Bytes are pulled from source in pieces of at most 64 KiB, so an entry of any size uses
    // bounded memory; source must fill each piece exactly.
    std::vector<uint8_t> piece(64 * 1024);
    uint64_t left = size;
    while (left > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
        source(piece.data(), n);
        append(piece.data(), n);
        left -= n;
    }
    sodium_memzero(piece.data(), piece.size());
}

// The flag makes a second call do nothing, so the final tag is pushed once. An archive with no
// entries still ends in a final chunk.
void ArchiveWriter::finish() {
    if (!finished_) {
        pushChunk(true);
        finished_ = true;
    }
}

// Parsing at construction means a non-archive or refused parameters throw before open is called;
// the header's raw bytes become ad_.
ArchiveReader::ArchiveReader(Source source) : source_(std::move(source)) {
    header_ = ArchiveHeader::parse([this](uint8_t* out, size_t n) { readExact(out, n); }, &ad_);
}

ArchiveReader::~ArchiveReader() {
    sodium_memzero(&state_, sizeof state_);
    sodium_memzero(plain_.data(), plain_.size());
}

// A short read of any size counts as a cut-short archive.
void ArchiveReader::readExact(uint8_t* out, size_t size) {
    if (source_(out, size) != size) {
        damaged("the archive ends early");
    }
}

// The key is wiped as soon as the stream state is set up. A wrong secret shows only when the first
// chunk is pulled.
void ArchiveReader::open(const std::string& password, const std::string& phrase) {
    auto key = archiveKey(header_, password, phrase);
    const int rc =
        crypto_secretstream_xchacha20poly1305_init_pull(&state_, header_.streamHeader.data(), key.data());
    sodium_memzero(key.data(), key.size());
    if (rc != 0) {
        damaged("bad stream header");
    }
}

// Decrypts one chunk onto the end of plain_. It returns false only once the final chunk has been
// seen. Before that, a missing or partial length prefix is damage, so a truncated archive never
// passes as complete.
bool ArchiveReader::fillPlain() {
    if (final_) {
        return false;
    }
    uint8_t prefix[4];
    const size_t got = source_(prefix, 4);
    if (got != 4) {
        damaged("the archive ends before its final chunk");
    }
    const uint32_t length = getU32(prefix);
    // The length is bounded before allocating: a prefix below the tag size or above a full chunk,
    // such as 0 or 4 GiB, is refused.
    if (length < crypto_secretstream_xchacha20poly1305_ABYTES || length > kMaxChunkCipher) {
        damaged("bad chunk length");
    }
    std::vector<uint8_t> cipher(length);
    readExact(cipher.data(), length);
    // Consumed bytes are dropped first, so plain_ holds only unread bytes plus the new chunk and
    // does not grow with the archive.
    plain_.erase(plain_.begin(), plain_.begin() + static_cast<long>(offset_));
    offset_ = 0;
    const size_t at = plain_.size();
    plain_.resize(at + length - crypto_secretstream_xchacha20poly1305_ABYTES);
    unsigned long long plainLength = 0;
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(&state_, plain_.data() + at, &plainLength, &tag,
                                                   cipher.data(), length, ad_.data(), ad_.size()) != 0) {
        plain_.resize(at);
        // The first chunk is the one a wrong key fails on; a later failure is a changed archive.
        if (first_) {
            throw ArchiveError(ArchiveFault::wrongSecret, "wrong password or phrase");
        }
        damaged("a chunk does not open");
    }
    first_ = false;
    // After the final chunk the source must be at its end; one more byte means data follows the
    // archive's end.
    if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
        final_ = true;
        uint8_t extra = 0;
        if (source_(&extra, 1) != 0) {
            damaged("bytes after the end of the archive");
        }
    } else if (tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE) {
        damaged("unexpected chunk tag");
    }
    return true;
}

// Decrypts further chunks until `size` unread bytes are buffered, because a heading or the
// manifest may span a chunk boundary.
void ArchiveReader::need(size_t size) {
    while (plain_.size() - offset_ < size) {
        if (!fillPlain()) {
            damaged("the archive ends inside an entry");
        }
    }
}

ArchiveManifest ArchiveReader::readManifest() {
    need(4);
    // The length is checked against the 64 KiB cap before need, so a bad prefix cannot make the
    // reader buffer a huge amount.
    const uint32_t length = getU32(plain_.data() + offset_);
    offset_ += 4;
    if (length > kMaxManifestBytes) {
        damaged("manifest too large");
    }
    need(length);
    const auto j = parsePeerJson(
        std::string_view(reinterpret_cast<const char*>(plain_.data()) + offset_, length), kMaxManifestBytes);
    offset_ += length;
    // Each field must be present with its exact JSON type; a missing field, or created_ms given as
    // a string, is damage.
    if (!j.is_object() || !j.contains("user_id") || !j["user_id"].is_string() || !j.contains("created_ms") ||
        !j["created_ms"].is_number_integer() || !j.contains("include_attachments") ||
        !j["include_attachments"].is_boolean()) {
        damaged("unreadable manifest");
    }
    return {j["user_id"].get<std::string>(), j["created_ms"].get<int64_t>(),
            j["include_attachments"].get<bool>()};
}

// Returns nothing only when the final chunk has been read and every byte consumed, that is, when
// the archive ends at an entry boundary. An end inside a heading is damage raised through need.
std::optional<ArchiveReader::Entry> ArchiveReader::nextEntry() {
    while (plain_.size() == offset_) {
        if (!fillPlain()) {
            return std::nullopt;
        }
    }
    need(3);
    const uint8_t kind = plain_[offset_];
    const size_t pathLength =
        static_cast<size_t>(plain_[offset_ + 1]) | static_cast<size_t>(plain_[offset_ + 2]) << 8;
    offset_ += 3;
    if ((kind != static_cast<uint8_t>(EntryKind::database) &&
         kind != static_cast<uint8_t>(EntryKind::file)) ||
        pathLength == 0 || pathLength > kMaxPathBytes) {
        damaged("bad entry");
    }
    need(pathLength + 8);
    Entry e{static_cast<EntryKind>(kind),
            std::string(reinterpret_cast<const char*>(plain_.data() + offset_), pathLength), 0};
    offset_ += pathLength;
    // The size is taken as stored; readBody streams that many bytes and fails if the archive ends
    // first.
    e.size = getU64(plain_.data() + offset_);
    offset_ += 8;
    return e;
}

// Passes plaintext straight from plain_ and decrypts a new chunk only when the buffer is used up.
// The pieces sink receives therefore stop at chunk boundaries.
void ArchiveReader::readBody(uint64_t size, const std::function<void(const uint8_t*, size_t)>& sink) {
    while (size > 0) {
        if (plain_.size() == offset_ && !fillPlain()) {
            damaged("the archive ends inside an entry");
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, plain_.size() - offset_));
        sink(plain_.data() + offset_, n);
        offset_ += n;
        size -= n;
    }
}

}  // namespace corvane::core
