// Friend requests, friendships and blocks. The relay keeps the requests and its rules; what the account
// counts as friends and blocks it keeps itself (OwnRelationships), from what it signed and verified.
// The other account hears of every change it must see through a signed notice (see social_inbox.cpp).
#include "crypto/random_text.h"
#include "relay/relay.h"
#include "social/friend_accepted_note.h"
#include "social/friend_requests.h"
#include "social/own_relationships.h"
#include "social/social_events.h"
#include "social/social_hooks.h"
#include "social/social_inbox.h"
#include "social/social_notice.h"
#include "social/user_records.h"
#include "system/account.h"
#include "system/registries.h"

namespace corvane::core {

namespace {

// The request message budget of the client's field, in its mixed units (64 wide characters).
constexpr size_t kMaxRequestMessage = 192;

struct Acting {
    Context& context;
    Account& account;
    std::shared_ptr<Relay> relay;
    int64_t now;
    FriendRequests requests;

    explicit Acting(Call& call)
        : context(call.context()),
          account(call.account()),
          relay(context.relay()),
          now(context.clock().nowMs()),
          requests(*relay, now) {}

    const std::string& me() const { return account.userId(); }
    Relationships& relationships() { return requests.relationships(); }
    OwnRelationships own() {
        return OwnRelationships(account.database(), relay->database(), account.identity(), now);
    }
    void tell(const std::string& peer, const char* type) {
        postNotice(context, account, peer, {{"type", type}});
    }
};

int64_t pageArg(const nlohmann::json& body, const char* key, int64_t fallback) {
    const auto v = optionalInt(body, key, fallback);
    if (v < 0) {
        throw MethodError(kCodeBadRequest, std::string("\"") + key + "\" must not be negative");
    }
    return v;
}

// Removing a friend reaches both sides: the signed ending goes with the notice and lies on the relay,
// so the other side's core ends it too whichever it reads first. Blocking ends it on the blocker's
// side only.
void removeFriend(Acting& a, const std::string& peer) {
    const auto ending = a.own().end(peer);
    const bool peerSide = a.relationships().unfriend(a.me(), peer);
    if (ending || peerSide) {
        auto notice = ending ? ending->toNotice() : nlohmann::json::object();
        notice["type"] = "friend_removed";
        postNotice(a.context, a.account, peer, std::move(notice));
    }
    pushRelationshipChanged(a.context, peer, Relationships::kNone);
}

void unblock(Acting& a, const std::string& peer) {
    const bool own = a.own().unblock(peer);
    // The relay's row goes too, where it is still there.
    if (a.relationships().unblock(a.me(), peer) || own) {
        pushRelationshipChanged(a.context, peer, Relationships::kNone);
    }
}

// A request is shown only as the account's own records bear it out: an incoming waiting one while
// the sender's verified consent still asks, an answered one when the sender signed a consent at all,
// nothing from a user the account blocks; its own waiting one unless it waits to be sent again.
FriendRequests::Shown shownRequests(OwnRelationships& own, const std::string& me) {
    return [&own, me](const std::string& sender, const std::string& receiver, const std::string& status) {
        if (sender == me) {
            return status != "pending" || !own.asksAgain(receiver);
        }
        if (status == "pending") {
            return own.askedBy(sender);
        }
        return !own.blocks(sender) && own.signedConsentOf(sender);
    };
}

// A friendship the account found on the relay without its own records (see
// OwnRelationships::noteRecordsLost) is the other's request on the requests page, whatever the
// relay's request rows say, until the user answers it.
void offerFound(Acting& a, OwnRelationships& own) {
    for (const auto& peer : own.offered()) {
        a.requests.reopen(peer, a.me());
    }
}

void registerRequestMethods(MethodRegistry& methods) {
    methods.add("http.addFriend", {}, [](Call& call) {
        const auto body = call.object();
        const auto peer = requireString(body, "chat_id");
        const auto message = requireString(body, "message");
        if (mixedLength(message) > kMaxRequestMessage) {
            throw MethodError(kCodeBadRequest, "The request message is too long");
        }
        Acting a(call);
        auto own = a.own();
        if (own.isFriend(peer)) {
            refuse("Already friends");
        }
        if (own.blocks(peer)) {
            refuse("Friend request not allowed");
        }
        const auto sent = a.requests.send(a.me(), peer, message);
        own.ask(peer);
        if (sent.peerHears) {
            a.tell(peer, "friend_request");
        }
        pushFriendRequest(a.context, peer);
        return Reply::ok();
    });
    methods.add("http.acceptFriend", {}, [](Call& call) {
        const auto peer = requireUserId(call.request().args);
        Acting a(call);
        auto own = a.own();
        // Only a request its sender signed, for a friendship that never ended, can be accepted.
        if (own.blocks(peer)) {
            refuse("Friend request not allowed");
        }
        const auto theirs = own.acceptable(peer);
        if (own.offers(peer)) {
            a.requests.reopen(peer, a.me());
        }
        a.requests.accept(a.me(), peer);
        const auto mine = own.accept(theirs);
        const FriendAccepted accepted{a.me(), peer, randomHex(16), a.now};
        auto notice = mine.toNotice();
        notice["type"] = "friend_accepted";
        notice["client_message_id"] = accepted.clientMessageId;
        notice["timestamp"] = accepted.timestamp;
        postNotice(a.context, a.account, peer, std::move(notice));
        pushRelationshipChanged(a.context, peer, Relationships::kFriend);
        noteFriendAccepted(a.context, a.account, accepted);
        // The answered request leaves the unread ones: the screens that show the dot read it again.
        pushFriendRequest(a.context, peer);
        return Reply::ok();
    });
    methods.add("http.rejectFriend", {}, [](Call& call) {
        const auto peer = requireUserId(call.request().args);
        Acting a(call);
        // Declining a friendship found again ends it, on the other side too, and for good.
        const bool found = a.own().offers(peer);
        if (found) {
            a.requests.reopen(peer, a.me());
        }
        a.requests.reject(a.me(), peer);
        if (found) {
            removeFriend(a, peer);
        } else {
            a.tell(peer, "friend_rejected");
        }
        pushFriendRequest(a.context, peer);
        return Reply::ok();
    });
    methods.add("http.ignoreFriend", {}, [](Call& call) {
        const auto peer = requireString(call.object(), "request_message_id");
        Acting a(call);
        a.requests.ignore(a.me(), peer);  // the sender is not told
        pushFriendRequest(a.context, peer);
        return Reply::ok();
    });
    methods.add("http.deleteFriendRequest", {}, [](Call& call) {
        const auto peer = requireString(call.object(), "request_message_id");
        Acting a(call);
        a.requests.withdraw(a.me(), peer);
        a.own().end(peer);
        a.tell(peer, "request_withdrawn");
        return Reply::ok();
    });
    methods.add("storage.getFriendRequests", {}, [](Call& call) {
        Acting a(call);
        auto own = a.own();
        offerFound(a, own);
        return Reply::ok(a.requests.listFor(a.me(), shownRequests(own, a.me())));
    });
    methods.add("storage.hasUnreadFriendRequests", {}, [](Call& call) {
        Acting a(call);
        auto own = a.own();
        offerFound(a, own);
        return Reply::ok(a.requests.hasUnseen(a.me(), shownRequests(own, a.me())));
    });
}

void registerRelationshipMethods(MethodRegistry& methods) {
    methods.add("storage.getRelationshipStatus", {}, [](Call& call) {
        const auto peer = requireUserId(call.request().args);
        Acting a(call);
        return Reply::ok(static_cast<int>(a.own().status(peer)));
    });
    methods.add("storage.changeRelationshipStatus", {}, [](Call& call) {
        const auto body = call.object();
        const auto peer = requireString(body, "user_id");
        const auto status = requireValue(body, "status");
        if (!status.is_number_integer() || (status != 0 && status != 2)) {
            throw MethodError(kCodeBadRequest, "\"status\" must be 0 or 2");
        }
        Acting a(call);
        if (peer == a.me()) {
            throw MethodError(kCodeFailed, "You cannot do this to yourself");
        }
        if (status == Relationships::kBlocked) {
            if (!a.relay->findUser(peer)) {
                throw MethodError(kCodeFailed, "User not found");
            }
            // The blocked user is not told; what they send from now on is dropped.
            a.own().block(peer);
            a.relationships().block(a.me(), peer);  // the relay keeps the rule as well
            pushRelationshipChanged(a.context, peer, Relationships::kBlocked);
        } else if (auto own = a.own(); own.blocks(peer)) {
            unblock(a, peer);
        } else if (own.isFriend(peer) || a.relationships().isFriend(a.me(), peer)) {
            // The account's own records decide which step this is: a block row someone wrote in
            // its name never turns a removal into an unblock.
            removeFriend(a, peer);
        } else if (a.relationships().blocks(a.me(), peer)) {
            unblock(a, peer);
        }
        return Reply::ok();
    });
    methods.add("storage.batchUnblockUsers", {}, [](Call& call) {
        const auto ids = requireStringArray(call.object(), "user_ids");
        Acting a(call);
        for (const auto& id : ids) {
            unblock(a, id);
        }
        return Reply::ok();
    });
    methods.add("storage.http.getFriendsPaged", {}, [](Call& call) {
        const auto body = call.object();
        const auto query = body.contains("query") ? requireString(body, "query") : std::string();
        Acting a(call);
        const auto offset = pageArg(body, "offset", 0);
        const auto limit = pageArg(body, "limit", 500);
        return Reply::ok(a.relationships().listOf(a.me(), a.own().friends(), offset, limit, query));
    });
    methods.add("storage.http.getBlockedUsersPaged", {}, [](Call& call) {
        const auto body = call.object();
        Acting a(call);
        const auto offset = pageArg(body, "offset", 0);
        const auto limit = pageArg(body, "limit", 200);
        return Reply::ok(a.relationships().listOf(a.me(), a.own().blocked(), offset, limit));
    });
    methods.add("storage.getContactSelectData", {}, [](Call& call) {
        const auto body = call.object();
        const auto groups = body.value("include_groups", false);
        Acting a(call);
        constexpr int64_t kRecent = 10;
        auto own = a.own();
        nlohmann::json data = {
            {"recent_contacts", a.relationships().listOf(a.me(), own.friends(true), 0, kRecent)},
            {"all_friends", a.relationships().listOf(a.me(), own.friends(), 0, -1)},
            {"groups", groups ? socialHooks().joinedGroups(a.account) : nlohmann::json::array()}};
        return Reply::ok(std::move(data));
    });
}

}  // namespace

void registerFriendArea(Registries& registries) {
    registerRequestMethods(registries.methods);
    registerRelationshipMethods(registries.methods);
    registerSocialInbox(registries.envelopes);
}

}  // namespace corvane::core
