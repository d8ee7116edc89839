#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane::core {

class Identity;

// What came out of a sealed envelope.
struct OpenedContent {
    nlohmann::json payload;   // the sender's JSON object
    std::string signature;    // base64 of the detached signature
    std::string fingerprint;  // the signature's digest, in the form the details sheet shows
    bool valid = false;       // the signature is the claimed sender's, over exactly this payload
};

// Unlike the relay's envelope seal, which drops whatever fails its signature, a message's own
// signature lies inside the box over exactly its payload, so a message whose content was changed on
// the way is still shown, marked as failing verification in its details.
//
// Content travels as crypto_box_seal(to the recipient's X25519 prekey) of
// {"payload": JSON text, "sig": base64 Ed25519 signature of that text by the sender}. The sender id is
// the Base58 form of its Ed25519 key, so the signature is checked against the id itself.
class ContentSeal {
public:
    // Signs `payload` with the sender's key and seals it to `recipientBoxPublic`.
    static std::vector<uint8_t> seal(const nlohmann::json& payload, const Identity& sender,
                                     const std::array<uint8_t, 32>& recipientBoxPublic);
    // Opens an envelope body; nothing when it is not sealed to these keys or not well formed. A
    // signature that does not match, or a payload whose "sender_id" is not `senderId`, gives
    // valid = false.
    static std::optional<OpenedContent> open(const std::vector<uint8_t>& body, const Identity& recipient,
                                             const std::string& senderId);

    // The inner layer alone, so a forged envelope can be built in tests the way an attacker would.
    static std::vector<uint8_t> sealText(const std::string& inner, const std::array<uint8_t, 32>& boxPublic);
    static std::optional<std::string> openText(const std::vector<uint8_t>& body, const Identity& identity);

    static std::string signatureOf(const std::string& text, const Identity& signer);
    static bool verify(const std::string& text, const std::string& signatureBase64,
                       const std::string& senderId);
    static std::string fingerprintOf(const std::string& signatureBase64);
    // A base64 X25519 key as published in the user directory.
    static std::optional<std::array<uint8_t, 32>> boxKeyFromBase64(const std::string& text);
};

}  // namespace corvane::core
