#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace corvane::core {

// The `User` record with all eleven keys, each taken from `profile` when it has the right type and
// defaulted otherwise, so what a peer published can never give a reader a key of the wrong type.
nlohmann::json userRecord(const nlohmann::json& profile);

// The short list entry {"user_id","nickname","avatar_url","remark"} of a published profile.
nlohmann::json simpleInfo(const std::string& userId, const nlohmann::json& profile,
                          const std::string& remark);

// The name shown for a user: the remark when not empty, else the nickname when not empty, else the
// id shortened to its first 7 and last 7 characters around "..." when longer than 17.
std::string displayName(const std::string& userId, const std::string& nickname, const std::string& remark);

// ASCII letters lower-cased, every other byte kept: how searches ignore case, the same in SQL.
std::string asciiLower(std::string text);

// A user id given as a whole plain-text body; MethodError(kCodeBadRequest) when it is empty.
std::string requireUserId(const std::string& body);

// Length as the client's input fields count it: every UTF-16 code unit above U+00FF counts 3, every
// other unit 1. Invalid UTF-8 bytes count 1 each.
size_t mixedLength(std::string_view utf8);

}  // namespace corvane::core
