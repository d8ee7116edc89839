/*
 * Checks the BIP-39 code against the published standard. The shipped English word list file is
 * hashed with SHA-256 and compared line by line with the compiled kBip39English. Fixed 128-bit
 * vectors must convert entropy to a phrase and back, and give the expected seed with the
 * passphrase "TREZOR". Malformed phrases must be refused. libsodium's hex helpers convert the
 * vectors' text to and from bytes.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <sstream>

#include "crypto/bip39.h"

using namespace corvane::core;

namespace {

// Decodes hex with libsodium into a buffer of half the text's length, then shrinks it to the count
// actually decoded. For example, a 32-character entropy string gives 16 bytes, and decoding stops
// early at a character that is not hex.
std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> out(hex.size() / 2);
    size_t len = 0;
    sodium_hex2bin(out.data(), out.size(), hex.c_str(), hex.size(), nullptr, &len, nullptr);
    out.resize(len);
    return out;
}

// sodium_bin2hex writes a terminating NUL, so the buffer is one byte longer than the hex text and
// pop_back removes it. For example, 16 bytes give 32 characters.
std::string toHex(std::span<const uint8_t> bytes) {
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
    out.pop_back();
    return out;
}

// One test vector: the entropy as hex, its phrase, and the 64-byte seed as hex. The seed literals
// are split over several pieces that the compiler joins.
struct Vector {
    const char* entropy;
    const char* mnemonic;
    const char* seedWithTrezor;  // the seed with passphrase "TREZOR"
};

// The published BIP-39 test vectors for 128 bits of entropy.
const Vector kVectors[] = {
    {"00000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
     "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2cf141630c7a3"
     "c4ab7c81b2f"
     "001698e7463b04"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
     "legal winner thank year wave sausage worth useful legal winner thank yellow",
     "2e8905819b8723fe2c1d161860e5ee1830318dbf49a83bd451cfb8440c28bd6fa457fe1296106559a3c80937a1c1069be3a3a5b"
     "d381ee626"
     "0e8d9739fce1f607"},
    {"80808080808080808080808080808080",
     "letter advice cage absurd amount doctor acoustic avoid letter advice cage above",
     "d71de856f81a8acc65e6fc851a38d4d7ec216fd0796d0a6827a3ad6ed5511a30fa280f12eb2e47ed2ac03b5c462a0358d18d69f"
     "e4f985ec8"
     "1778c1b370b652a8"},
    {"ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong",
     "ac27495480225222079d7be181583751e86f571027b0497b5b5d11218e0a8a13332572917f0f8e5a589620c6f15b11c61dee327"
     "651a14c34"
     "e18231052e48c069"},
    {"9e885d952ad362caeb4efe34a8e91bd2",
     "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic",
     "274ddc525802f7c828d8ef7ddbcdc5304e87ac3535913611fbbfa986d0c9e5476c91689f9c8a54fd55bd38606aa6a8595ad213d"
     "4c9c9f9ac"
     "a3fb217069a41028"},
    {"c0ba5a8e914111210f2bd131f3d5e08d",
     "scheme spot photo card baby mountain device kick cradle pact join borrow",
     "ea725895aaae8d4c1cf682c1bfd2d358d52ed9f0f0591131b559e2724bb234fca05aa9c02c57407e04ee9dc3b454aa63fbff483"
     "a8b11de94"
     "9624b9f1831a9612"},
    {"23db8160a31d3e97dca3688e56a5b1f9",
     "cat swing flag economy stadium episode income home mixture release hockey venture",
     "7196a160530e98c24f971d130b8654094f96802e08da0b85d34fe9793e7d760696573e0d6c721245003dca8d3f7183b904a1475"
     "8ed29d3a2"
     "6e744726dd4603d6"},
    {"f30f8c1da665478f49b001d94c5fc452",
     "vessel ladder alter error federal sibling chat ability sun glass valve picture",
     "2aaa9242daafcee6aa9d7269f17d4efe271e1b9a529178d7dc139cd18747090bf9d60295d0ce74309a78852a9caadf0af48aae1"
     "c62538396"
     "24076224374bc63f"},
};

}  // namespace

// The hash pins the file on disk byte for byte. The loop then checks that the compiled list
// matches it in order, and ASSERT_LT stops before indexing past the compiled list if the file has
// more lines.
TEST(Bip39, ShippedWordListIsThePublishedOne) {
    std::ifstream in(std::string(CORVANE_CORE_DATA_DIR) + "/bip39_english.txt", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    uint8_t hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EXPECT_EQ(toHex(hash), "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");

    // And the embedded copy is the same list, in the same order.
    std::istringstream lines(text);
    std::string word;
    size_t i = 0;
    while (std::getline(lines, word)) {
        ASSERT_LT(i, kBip39English.size());
        EXPECT_EQ(kBip39English[i++], word);
    }
    // 2048 words means each word carries 11 bits, so 128 bits of entropy plus a 4-bit checksum
    // make the 12 words of each vector.
    EXPECT_EQ(i, 2048u);
}

// Each vector is checked three ways: entropy to phrase, phrase back to the same bytes, and phrase
// to seed.
TEST(Bip39, PublishedVectors) {
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.entropy);
        const auto entropy = fromHex(v.entropy);
        EXPECT_EQ(entropyToMnemonic(entropy), v.mnemonic);
        const auto back = mnemonicToEntropy(v.mnemonic);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, entropy);
        EXPECT_EQ(toHex(mnemonicToSeed(v.mnemonic, "TREZOR")), v.seedWithTrezor);
    }
}

// Each phrase fails for one reason: it is empty, its last word gives the wrong checksum, it has 11
// words, it contains a word not on the list, or a word has a capital letter.
TEST(Bip39, RejectsPhrasesThatAreNotValid) {
    const char* bad[] = {
        "",
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abandon",  // checksum
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon",  // 11
                                                                                                    // words
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abut",  // not a word
        "Abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "about",  // case
    };
    // has_value is false for every phrase, so refusal comes back as an empty optional, not an
    // exception.
    for (const char* phrase : bad) {
        SCOPED_TRACE(phrase);
        EXPECT_FALSE(mnemonicToEntropy(phrase).has_value());
    }
    // Extra white space between words is not a different phrase.
    EXPECT_TRUE(mnemonicToEntropy("  zoo zoo zoo zoo zoo zoo\tzoo zoo zoo zoo zoo\n wrong ").has_value());
}
