/*
 * Pushes contact-screen events through the context's event queue: a relationship change sends a
 * JSON status event and then a contacts refresh for the same peer, and a friend request sends only
 * the peer id.
 */
#include "social/social_events.h"

#include <nlohmann/json.hpp>

#include "system/context.h"

namespace corvane::core {

void pushRelationshipChanged(Context& context, const std::string& peerId, int status) {
    context.events().pushJson("friendRelationshipChanged", {{"user_id", peerId}, {"status", status}});
    context.events().push("friendContactsUpdate", peerId);
}

void pushFriendRequest(Context& context, const std::string& peerId) {
    context.events().pushJson("friendRequest", {{"user_id", peerId}});
}

}  // namespace corvane::core
