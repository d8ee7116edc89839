#pragma once

#include <string>

namespace corvane::core {

class Context;

// The events the contact screens listen to, pushed the same way by the acting account and by the one
// that hears of it. Payloads carry ids and statuses only, never a request's message.
void pushRelationshipChanged(Context& context, const std::string& peerId, int status);
void pushFriendRequest(Context& context, const std::string& peerId);

}  // namespace corvane::core
