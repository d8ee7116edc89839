/*
 * Tests three pieces: sealing a signed JSON payload to one recipient's box key and opening it with
 * a check of the expected sender, storing blobs encrypted on the relay so that a fetch fails on
 * damage or the wrong key and leaves no output, and mapping file ids to local paths. The
 * anonymous-namespace helpers make fresh random identities, turn an identity's public prekey into
 * the box key that seal takes, and read a file whole.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "crypto/content_seal.h"
#include "crypto/identity.h"
#include "messaging/local_files.h"
#include "relay/blob_store.h"
#include "temp_dir.h"

using namespace corvane::core;
using corvane::core::testing::TempDir;

namespace {

// Sixteen random bytes per call, so each test party has keys of its own and no two runs share
// them.
Identity newIdentity() {
    std::array<uint8_t, 16> entropy{};
    randombytes_buf(entropy.data(), entropy.size());
    return Identity::fromEntropy(entropy);
}

// The public prekey, decoded from base64, is the 32-byte key a payload is sealed to.
std::array<uint8_t, 32> boxOf(const Identity& id) {
    return *ContentSeal::boxKeyFromBase64(id.prekeyPublicKeyBase64());
}

// Reads the file from start to end as raw bytes; a file that cannot be opened gives an empty
// vector.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(ContentSeal, OpensForTheRecipientWithAValidSignature) {
    const auto alice = newIdentity();
    const auto bob = newIdentity();
    const nlohmann::json payload = {{"sender_id", alice.userId()}, {"text", "hello"}};
    const auto body = ContentSeal::seal(payload, alice, boxOf(bob));

    const auto opened = ContentSeal::open(body, bob, alice.userId());
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->valid);
    EXPECT_EQ(opened->payload, payload);
    // 16 groups of four upper-case hex digits on two lines.
    EXPECT_EQ(opened->fingerprint.size(), 16u * 4 + 15);
    EXPECT_EQ(opened->fingerprint.find('\n'), 39u);

    // Alice's own identity cannot open what was sealed to Bob's box key: opening yields no value
    // at all.
    EXPECT_FALSE(ContentSeal::open(body, alice, alice.userId()).has_value()) << "sealed to Bob only";
    auto damaged = body;
    // One flipped bit fails the opening outright, rather than returning a payload marked invalid.
    damaged[damaged.size() / 2] ^= 1;
    EXPECT_FALSE(ContentSeal::open(damaged, bob, alice.userId()).has_value());
}

// Anyone holding Bob's public key can seal something to him: what makes it Alice's is her signature.
TEST(ContentSeal, ARewrittenPayloadOrAnotherSenderIsInvalid) {
    const auto alice = newIdentity();
    const auto bob = newIdentity();
    const auto mallory = newIdentity();
    const auto body =
        ContentSeal::seal({{"sender_id", alice.userId()}, {"text", "pay 10"}}, alice, boxOf(bob));

    // Bob opens the outer layer himself and rewrites the payload inside. sealText reseals it with
    // no new signature, so the old signature no longer matches and the result opens but is
    // invalid.
    auto inner = nlohmann::json::parse(*ContentSeal::openText(body, bob));
    auto payload = nlohmann::json::parse(inner["payload"].get<std::string>());
    payload["text"] = "pay 1000";
    inner["payload"] = payload.dump();
    const auto forged =
        ContentSeal::open(ContentSeal::sealText(inner.dump(), boxOf(bob)), bob, alice.userId());
    ASSERT_TRUE(forged.has_value());
    EXPECT_FALSE(forged->valid);

    // Mallory signs a payload that claims Alice as its sender; the signer, not the sender_id
    // field, decides validity.
    const auto byMallory =
        ContentSeal::seal({{"sender_id", alice.userId()}, {"text", "hi"}}, mallory, boxOf(bob));
    EXPECT_FALSE(ContentSeal::open(byMallory, bob, alice.userId())->valid);
    EXPECT_FALSE(ContentSeal::open(body, bob, mallory.userId())->valid) << "the envelope's sender must sign";
}

TEST(BlobStore, FilesRoundTripEncrypted) {
    TempDir dir;
    BlobStore blobs(dir.sub("relay"));
    // Covers an empty file, one shorter than the 16-byte probe below, and larger ones.
    for (const size_t size : {size_t{0}, size_t{5}, size_t{64 * 1024}, size_t{200'000}}) {
        std::vector<uint8_t> bytes(size);
        if (!bytes.empty()) {
            randombytes_buf(bytes.data(), bytes.size());
        }
        const auto src = dir.sub("src.bin");
        std::ofstream file(src, std::ios::binary | std::ios::trunc);
        if (!bytes.empty()) {
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        file.close();
        const auto stored = blobs.putFile(src);
        EXPECT_EQ(stored.size, static_cast<int64_t>(size));
        const auto relayed = readAll(dir.sub("relay/blobs/" + stored.fileId));
        // The probe needs more than 16 plaintext bytes: for size 5, begin() + 16 would run past
        // the end.
        if (size > 16) {
            EXPECT_EQ(std::search(relayed.begin(), relayed.end(), bytes.begin(), bytes.begin() + 16),
                      relayed.end())
                << "the relay holds ciphertext only";
        }
        const auto out = dir.sub("out/file.bin");
        blobs.fetchTo(stored.fileId, stored.key, out);
        EXPECT_EQ(readAll(out), bytes) << size;
    }
}

// Each damage flips bits rather than writing a fixed byte: the stored bytes are random, and a fixed
// byte would match the one it replaces once in 256 runs, leaving the file whole.
TEST(BlobStore, DamageOrAWrongKeyLeavesNoFile) {
    TempDir dir;
    BlobStore blobs(dir.sub("relay"));
    const auto out = dir.sub("out.bin");
    // This blob's key serves only as a wrong key for the next fetch.
    const auto other = blobs.putBytes({1, 2, 3});
    {
        const auto stored = blobs.putBytes(std::vector<uint8_t>(1000, 7));
        EXPECT_THROW(blobs.fetchTo(stored.fileId, other.key, out), std::exception);
        // A failed fetch leaves nothing under the target name or its ".part" name.
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(out + ".part"));
    }
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"a byte of the stream header flipped", [](auto& bytes) { bytes[3] ^= 0x01; }},
        {"a byte of the body flipped", [](auto& bytes) { bytes[100] ^= 0x80; }},
        {"the last byte flipped", [](auto& bytes) { bytes.back() ^= 0x01; }},
        {"the last byte cut off", [](auto& bytes) { bytes.pop_back(); }},
        {"a byte added after the end", [](auto& bytes) { bytes.push_back(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto stored = blobs.putBytes(std::vector<uint8_t>(1000, 7));
        const auto path = dir.sub("relay/blobs/" + stored.fileId);
        auto bytes = readAll(path);
        const auto intact = bytes;
        c.damage(bytes);
        // Guards that the damage really changed the stored bytes, so a pass is not a copy of the
        // intact file.
        ASSERT_NE(bytes, intact);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        EXPECT_THROW(blobs.fetchTo(stored.fileId, stored.key, out), std::exception);
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(out + ".part"));
    }
}

TEST(LocalFiles, PathsFollowTheClientsLayoutAndRefuseUnsafeNames) {
    LocalFiles files("/base");
    const std::string id = "ab12cd34ab12cd34ab12cd34ab12cd34";
    // A 32-character lower-case hex id is placed under its first two character pairs as
    // directories: "ab/12/".
    EXPECT_EQ(files.pathOf(id, ".jpg"), "/base/ab/12/" + id + ".jpg");
    EXPECT_EQ(files.pathOf(id, ""), "/base/ab/12/" + id);
    for (const char* bad :
         {"../../etc/passwd", "", "AB0F49CCB5BFAE8697BF4F0E536F1043", "ab12/../cd34ab12cd34ab12cd34ab1"}) {
        EXPECT_THROW(files.pathOf(bad, ".jpg"), std::invalid_argument) << bad;
    }
    // An extension must begin with a dot, hold no slash, be more than a dot, and not run to twelve
    // characters.
    for (const char* ext : {"./..", ".a/b", "jpg", ".", ".abcdefghijk"}) {
        EXPECT_THROW(files.pathOf(id, ext), std::invalid_argument) << ext;
    }
    // The case of the extension is kept. An extension holding a space yields none.
    EXPECT_EQ(LocalFiles::extensionOf("/x/photo.PNG"), ".PNG");
    EXPECT_EQ(LocalFiles::extensionOf("/x/evil.a b"), "");
}
