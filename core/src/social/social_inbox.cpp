#include "social/social_inbox.h"

#include "base/log.h"
#include "crypto/peer_json.h"
#include "relay/envelope_registry.h"
#include "relay/relay.h"
#include "social/friend_accepted_note.h"
#include "social/friend_requests.h"
#include "social/own_relationships.h"
#include "social/social_events.h"
#include "social/social_notice.h"
#include "social/user_directory.h"
#include "system/account.h"
#include "system/context.h"

namespace corvane::core {

namespace {

void receive(Context& context, Account& account, const Envelope& envelope) {
    const auto notice = openNotice(envelope, account.userId());
    if (!notice) {
        logDebug("social", "dropped a notice that does not verify");
        return;
    }
    const std::string& me = account.userId();
    const std::string& peer = envelope.sender;
    auto relay = context.relay();
    FriendRequests requests(*relay, context.clock().nowMs());
    OwnRelationships own(account.database(), relay->database(), account.identity(), context.clock().nowMs());
    if (own.blocks(peer)) {
        return;  // nothing from a blocked user reaches the screens
    }
    const auto type = textOr(*notice, "type");
    if (type == "friend_request") {
        if (requests.isPendingFor(peer, me) && own.askedBy(peer)) {
            pushFriendRequest(context, peer);
        }
    } else if (type == "friend_rejected" || type == "request_withdrawn") {
        pushFriendRequest(context, peer);
    } else if (type == "friend_accepted") {
        // The consent the notice carries counts only for the request this account is waiting on;
        // failing that, the one on the relay. A notice of an earlier friendship, heard again, tells
        // nothing.
        const auto consent = FriendFact::fromNotice(*notice, peer, me, FriendFact::kConsent);
        if (!consent) {
            return;
        }
        own.applyConsent(*consent);
        if (!own.isFriendBy(peer, consent->nonce)) {
            // An answer to a request not sent again since a restore waits as the peer's request.
            if (own.offers(peer)) {
                pushFriendRequest(context, peer);
            }
            return;  // nothing this account asked for, or undone since
        }
        const auto name = UserDirectory(*relay, account).displayName(peer);
        context.events().push("friendRequestAccept", name + " accepted your friend request");
        pushRelationshipChanged(context, peer, Relationships::kFriend);
        FriendAccepted accepted{peer, me, textOr(*notice, "client_message_id"),
                                intOr(*notice, "timestamp", context.clock().nowMs())};
        if (!accepted.clientMessageId.empty()) {
            noteFriendAccepted(context, account, accepted);
        }
    } else if (type == "friend_removed") {
        if (const auto ending = FriendFact::fromNotice(*notice, peer, me, FriendFact::kEnd)) {
            own.applyEnding(*ending);
        }
        pushRelationshipChanged(context, peer, own.status(peer));
    } else if (type == "profile_updated") {
        context.events().push("userReloadUserInfo", peer);
        context.events().push("friendContactsUpdate", peer);
        retitleConversation(context, account, peer);
    } else {
        logDebug("social", "dropped a notice of unknown type");
    }
}

}  // namespace

void registerSocialInbox(EnvelopeRegistry& envelopes) {
    envelopes.add(kSocialEnvelopeKind, receive);
}

}  // namespace corvane::core
