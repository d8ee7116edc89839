#pragma once

#include "store/database.h"

namespace corvane::core {

// The relay's tables for people: directed friendships (`contacts`: the owner counts the friend as a
// friend), blocks, private remarks and friend requests. Other areas read `blocks` to drop what blocked
// users send. Safe to call on every use: it only creates what is missing.
void ensureSocialSchema(Database& relayDb);

}  // namespace corvane::core
