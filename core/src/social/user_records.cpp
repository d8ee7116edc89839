/*
 * Builds the JSON user records shared from peers' profiles, the name shown for a user, and text
 * lengths as input fields count them. A profile is copied into a fixed set of typed keys, and a
 * short list entry is built from that record. A private decoder splits UTF-8 into code points,
 * each paired with its own bytes, so an id can be cut without splitting a character and each
 * character can be weighed. A byte that starts no complete sequence stands alone as one item.
 */
#include "social/user_records.h"

#include <algorithm>
#include <vector>

#include "system/reply.h"

namespace corvane::core {

namespace {

// Code points of a UTF-8 text; a byte that does not start a valid sequence stands for itself.
std::vector<std::pair<char32_t, std::string_view>> codePoints(std::string_view s) {
    std::vector<std::pair<char32_t, std::string_view>> out;
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Sequence length from the lead byte: 0xE2 gives 3, while a continuation byte such as 0x80
        // gives 0 and is invalid.
        size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        // A sequence cut off by the end of the text is invalid too, so a trailing lead byte
        // becomes one item.
        bool valid = len != 0 && i + len <= s.size();
        for (size_t k = 1; valid && k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            valid = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!valid) {
            len = 1;
            cp = b;
        }
        out.emplace_back(cp, s.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace

nlohmann::json userRecord(const nlohmann::json& profile) {
    nlohmann::json user = {{"user_id", ""},
                           {"nickname", ""},
                           {"avatar_url", ""},
                           {"address", ""},
                           {"info", ""},
                           {"short_link", ""},
                           {"identity_public_key", ""},
                           {"prekey_public_key", ""},
                           {"prekey_signature", ""},
                           {"create_time", 0},
                           {"update_time", 0}};
    if (!profile.is_object()) {
        return user;
    }
    for (auto& [key, value] : user.items()) {
        // Parsed numbers may come back unsigned; any integer fills an integer field.
        const auto it = profile.find(key);
        // A value of the wrong type is ignored: a string "5" under create_time leaves it 0.
        if (it != profile.end() && (value.is_string() ? it->is_string() : it->is_number_integer())) {
            value = *it;
        }
    }
    return user;
}

nlohmann::json simpleInfo(const std::string& userId, const nlohmann::json& profile,
                          const std::string& remark) {
    // The id comes from the argument, not the profile; the record makes nickname and avatar
    // strings even when the profile lacks them.
    const auto user = userRecord(profile);
    return {{"user_id", userId},
            {"nickname", user["nickname"]},
            {"avatar_url", user["avatar_url"]},
            {"remark", remark}};
}

std::string displayName(const std::string& userId, const std::string& nickname, const std::string& remark) {
    if (!remark.empty()) {
        return remark;
    }
    if (!nickname.empty()) {
        return nickname;
    }
    const auto cps = codePoints(userId);
    // 17 is 7 + 3 + 7: an id of 18 code points becomes 7 of them, "...", and the last 7.
    if (cps.size() <= 17) {
        return userId;
    }
    std::string out;
    for (size_t i = 0; i < 7; ++i) {
        out += cps[i].second;
    }
    out += "...";
    for (size_t i = cps.size() - 7; i < cps.size(); ++i) {
        out += cps[i].second;
    }
    return out;
}

std::string asciiLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : c; });
    return text;
}

std::string requireUserId(const std::string& body) {
    if (body.empty()) {
        throw MethodError(kCodeBadRequest, "a user id is required");
    }
    return body;
}

size_t mixedLength(std::string_view utf8) {
    size_t total = 0;
    for (const auto& [cp, bytes] : codePoints(utf8)) {
        // Examples: U+00E9 counts 1, U+4E2D counts 3, U+1F600 counts 6.
        if (cp > 0xFFFF) {
            total += 6;  // a surrogate pair: two units above U+00FF
        } else {
            total += cp > 0xFF ? 3 : 1;
        }
    }
    return total;
}

}  // namespace corvane::core
