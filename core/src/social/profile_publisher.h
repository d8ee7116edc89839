#pragma once

#include <nlohmann/json.hpp>

namespace corvane::core {

class Account;
class Context;

// Saves the open account's own `User` record with the current time as its update time, publishes it
// to the relay's directory and tells every user who counts the account as a friend, so their screens
// reload it. Returns the record as saved.
nlohmann::json publishOwnProfile(Context& context, Account& account, nlohmann::json profile);

// The profile with the editable fields of `edited` (nickname, bio, address, avatar address), each
// checked against the client's length budget; the id, keys and times stay those of `current`.
// Throws MethodError(kCodeBadRequest) for a missing or over-long field or an empty nickname.
nlohmann::json applyProfileEdit(const nlohmann::json& current, const nlohmann::json& edited);

}  // namespace corvane::core
