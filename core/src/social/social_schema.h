#pragma once

#include "store/database.h"

namespace corvane::core {

// The relay's tables for people: directed friendships (`contacts`: the owner counts the friend as a
// friend), blocks, private remarks and friend requests. The relay's rules read them; what an account
// drops or lets ring it decides from its own records. Safe to call on every use: it only creates what
// is missing.
void ensureSocialSchema(Database& relayDb);

}  // namespace corvane::core
