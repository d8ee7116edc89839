/*
 * Encrypts attachments into relayDir/blobs under random ids of 32 lower-case hex digits and
 * decrypts them back to a local path. putFile and putBytes each pick a new id and call encrypt,
 * which takes 64 KiB pieces from a Reader over either a byte vector or a file. It writes a
 * secretstream header and then one sealed piece per chunk, with the final tag on the last, into
 * "<id>.part" and renames that into place. fetchTo reverses this: it checks the stored size
 * against a cap, then the header, every piece and that nothing follows the final piece, before
 * renaming its own ".part" to the destination. Every path is built by pathOf, which refuses any id
 * isValidFileId rejects.
 */
#include "relay/blob_store.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "crypto/base64.h"
#include "crypto/random_text.h"
#include "store/paths.h"

namespace corvane::core {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kKeyBytes = crypto_secretstream_xchacha20poly1305_KEYBYTES;

class Reader {
public:
    // With a path the stream opens here, so a missing source throws before encrypt creates the
    // output file.
    Reader(const std::vector<uint8_t>* bytes, const std::string* path) : bytes_(bytes) {
        if (path) {
            in_.open(*path, std::ios::binary);
            if (!in_) {
                throw std::runtime_error("cannot read the file to send");
            }
        }
    }
    // Fills `out` with up to kChunk bytes; returns how many.
    size_t next(std::vector<uint8_t>& out) {
        out.resize(kChunk);
        if (bytes_) {
            // Example: a 150 KiB vector gives pieces of 64, 64 and 22 KiB. An empty vector gives
            // one empty piece, which still becomes the piece tagged final.
            const size_t n = std::min(kChunk, bytes_->size() - pos_);
            std::copy_n(bytes_->begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
            pos_ += n;
            out.resize(n);
            return n;
        }
        // A short read at the end of the file sets eof and fail, which are expected; gcount gives
        // the bytes that arrived, and only bad() is treated as an error.
        in_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(kChunk));
        out.resize(static_cast<size_t>(in_.gcount()));
        if (in_.bad()) {
            throw std::runtime_error("cannot read the file to send");
        }
        return out.size();
    }
    // After the last full piece of a file whose size is an exact multiple of 64 KiB, eof is not
    // yet set, so one more empty piece follows and carries the final tag.
    bool done() const { return bytes_ ? pos_ >= bytes_->size() : in_.eof(); }

private:
    const std::vector<uint8_t>* bytes_;
    std::ifstream in_;
    size_t pos_ = 0;
};

}  // namespace

BlobStore::BlobStore(std::string relayDir) : dir_(std::move(relayDir) + "/blobs") {
    if (sodium_init() < 0) {
        throw std::runtime_error("crypto library unavailable");
    }
    ensureDirectory(dir_);
}

std::string BlobStore::newFileId() {
    return randomHex(16);
}

bool BlobStore::isValidFileId(const std::string& fileId) {
    // Only exactly 32 characters of 0-9 and a-f pass, so an id holding "/", ".." or capitals never
    // becomes a path under dir_.
    if (fileId.size() != 32) {
        return false;
    }
    return std::all_of(fileId.begin(), fileId.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string BlobStore::pathOf(const std::string& fileId) const {
    if (!isValidFileId(fileId)) {
        throw std::invalid_argument("not a file id");
    }
    return dir_ + "/" + fileId;
}

BlobStore::Stored BlobStore::putFile(const std::string& sourcePath) {
    const auto id = newFileId();
    return encrypt(id, pathOf(id) + ".part", nullptr, &sourcePath);
}

BlobStore::Stored BlobStore::putBytes(const std::vector<uint8_t>& bytes) {
    const auto id = newFileId();
    return encrypt(id, pathOf(id) + ".part", &bytes, nullptr);
}

BlobStore::Stored BlobStore::encrypt(const std::string& fileId, const std::string& tmp,
                                     const std::vector<uint8_t>* bytes, const std::string* sourcePath) {
    std::array<uint8_t, kKeyBytes> key{};
    // A fresh key for each file. It leaves only as base64 in Stored, and the raw bytes are wiped
    // before returning.
    crypto_secretstream_xchacha20poly1305_keygen(key.data());
    Reader reader(bytes, sourcePath);
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw std::runtime_error("cannot write to the file store");
    }
    crypto_secretstream_xchacha20poly1305_state state;
    std::array<uint8_t, crypto_secretstream_xchacha20poly1305_HEADERBYTES> header{};
    crypto_secretstream_xchacha20poly1305_init_push(&state, header.data(), key.data());
    // The header comes first in the file; fetchTo reads exactly this many bytes back before the
    // first piece.
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    std::vector<uint8_t> plain;
    // Each pushed piece is ABYTES longer than its plaintext, so this buffer fits a full 64 KiB
    // piece.
    std::vector<uint8_t> cipher(kChunk + crypto_secretstream_xchacha20poly1305_ABYTES);
    int64_t total = 0;
    bool last = false;
    while (!last) {
        const size_t n = reader.next(plain);
        total += static_cast<int64_t>(n);
        // A short piece ends the loop even when done() has not seen eof yet, so the final tag
        // always goes on the last piece written.
        last = reader.done() || n < kChunk;
        unsigned long long clen = 0;
        crypto_secretstream_xchacha20poly1305_push(
            &state, cipher.data(), &clen, plain.data(), n, nullptr, 0,
            last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0);
        out.write(reinterpret_cast<const char*>(cipher.data()), static_cast<std::streamsize>(clen));
    }
    out.close();
    // close() flushes, so a failed write or flush shows here; the partial file is removed, and the
    // id's real name only appears through the rename below.
    if (!out) {
        std::remove(tmp.c_str());
        throw std::runtime_error("cannot write to the file store");
    }
    std::filesystem::rename(tmp, pathOf(fileId));
    // size counts plaintext bytes: a 150 KiB input gives 153600.
    Stored stored{fileId, base64Encode(key), total};
    sodium_memzero(key.data(), key.size());
    return stored;
}

void BlobStore::fetchTo(const std::string& fileId, const std::string& keyText, const std::string& destPath,
                        const Progress& progress, uint64_t maxStored) const {
    const auto key = base64Decode(keyText);
    // The key must decode to exactly 32 bytes, the secretstream key size.
    if (!key || key->size() != kKeyBytes) {
        throw std::runtime_error("bad file key");
    }
    std::ifstream in(pathOf(fileId), std::ios::binary);
    if (!in) {
        throw std::runtime_error("file not found on the relay");
    }
    // Anyone can write the relay's files: the size comes first, and one too large is never read.
    std::error_code sizeError;
    // When the size cannot be read, sizeError stays set: the check below and all progress reports
    // are skipped, and only the running count in the loop limits the read.
    const uint64_t total = std::filesystem::file_size(pathOf(fileId), sizeError);
    if (!sizeError && total > maxStored) {
        throw std::runtime_error("the file on the relay is larger than any file sent");
    }
    uint64_t done = 0;
    std::array<uint8_t, crypto_secretstream_xchacha20poly1305_HEADERBYTES> header{};
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    crypto_secretstream_xchacha20poly1305_state state;
    // A file shorter than the header, or a header the key cannot start, throws before anything is
    // created at the destination.
    if (in.gcount() != static_cast<std::streamsize>(header.size()) ||
        crypto_secretstream_xchacha20poly1305_init_pull(&state, header.data(), key->data()) != 0) {
        throw std::runtime_error("damaged file");
    }
    // Received files are the account's alone: folders 0700, files 0600.
    ensureDirectory(std::filesystem::path(destPath).parent_path().string());
    const std::string tmp = destPath + ".part";
    createPrivateFile(tmp);
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    std::vector<uint8_t> cipher(kChunk + crypto_secretstream_xchacha20poly1305_ABYTES);
    std::vector<uint8_t> plain(kChunk);
    bool final = false;
    try {
        while (!final) {
            // Each read asks for exactly one sealed piece's length, matching what encrypt wrote
            // per 64 KiB chunk, so each read lines up with one pull.
            in.read(reinterpret_cast<char*>(cipher.data()), static_cast<std::streamsize>(cipher.size()));
            const auto n = static_cast<size_t>(in.gcount());
            // done counts ciphertext bytes read, without the header, and is compared with
            // maxStored before the piece is decrypted.
            if (done + n > maxStored) {
                throw std::runtime_error(
                    "the file on the relay is larger than any file sent");  // grown since
            }
            unsigned long long plen = 0;
            unsigned char tag = 0;
            // n == 0 means the file ended before a piece tagged final (a truncated file); pull
            // fails on any changed byte or a wrong key.
            if (n == 0 || crypto_secretstream_xchacha20poly1305_pull(&state, plain.data(), &plen, &tag,
                                                                     cipher.data(), n, nullptr, 0) != 0) {
                throw std::runtime_error("damaged file");
            }
            out.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plen));
            final = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
            done += n;
            if (progress && !sizeError) {
                // The header is added back so the last report reaches total. Example: 1000
                // plaintext bytes are stored as 24 + 1017 = 1041 bytes; after the one piece done
                // is 1017, reported as 1041 of 1041.
                progress(std::min(done + header.size(), total), total);
            }
        }
        // Bytes after the piece tagged final mean data was appended, so the file is refused as
        // damaged.
        if (in.peek() != std::char_traits<char>::eof()) {
            throw std::runtime_error("damaged file");
        }
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write the downloaded file");
        }
    } catch (...) {
        out.close();
        std::remove(tmp.c_str());
        throw;
    }
    std::filesystem::rename(tmp, destPath);
}

void BlobStore::remove(const std::string& fileId) const {
    std::error_code ec;
    // Errors go to ec and are dropped, so removing a file that is already gone is not a failure; a
    // malformed id still throws in pathOf.
    std::filesystem::remove(pathOf(fileId), ec);
}

}  // namespace corvane::core
