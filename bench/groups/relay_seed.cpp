#include "relay_seed.h"

#include <sodium.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "crypto/identity.h"
#include "crypto/random_text.h"
#include "groups/group_log.h"
#include "groups/group_rules.h"
#include "groups/group_state.h"
#include "relay/relay.h"
#include "social/friend_consents.h"
#include "social/friend_requests.h"
#include "social/own_relationships.h"
#include "social/profile_signature.h"
#include "store/joined_transaction.h"
#include "system/account.h"

namespace bench_seed {

using namespace corvane::core;

namespace {

// New identities as registration makes them. Each stretches its phrase into its seed, milliseconds
// of work, so they are made on two threads.
std::vector<Identity> newIdentities(int count) {
    std::vector<std::optional<Identity>> made(static_cast<size_t>(count));
    const auto make = [&](size_t from) {
        for (size_t i = from; i < made.size(); i += 2) {
            unsigned char entropy[16];
            randombytes_buf(entropy, sizeof entropy);
            made[i] = Identity::fromEntropy(entropy);
        }
    };
    std::thread other(make, 1);
    make(0);
    other.join();
    std::vector<Identity> out;
    out.reserve(made.size());
    for (auto& id : made) {
        out.push_back(std::move(*id));
    }
    return out;
}

// The group's log as each seeded actor extends it: signed after the head it follows, then taken in
// by the same reading every member's core does, so a change the log would refuse stops the seeding.
class LogWriter {
public:
    LogWriter(Relay& relay, GroupState head, int64_t now)
        : relay_(relay), state_(std::move(head)), now_(now) {}

    bool change(const Identity& actor, const std::string& op, nlohmann::json fields) {
        GroupEntry entry{0,
                         state_.serverGroupId,
                         actor.userId(),
                         0,
                         "change",
                         signGroupChange(actor, state_, op, std::move(fields), now_),
                         0};
        const auto posted = appendLogEntry(relay_.database(), now_, entry.serverGroupId, entry.senderId, 0,
                                           "change", entry.body);
        entry.id = posted.id;
        entry.createdAt = posted.time;
        return GroupLog::advance(state_, entry);
    }
    const GroupState& state() const { return state_; }

private:
    Relay& relay_;
    GroupState state_;
    int64_t now_;
};

std::string seedIn(const Plan& plan, Relay& relay, Account& owner, int64_t now) {
    const int outsiders = plan.friends / 2;
    const int users = plan.members - 1 + outsiders;
    const int firstFriend = plan.members - (plan.friends - outsiders);
    const auto ids = newIdentities(users);
    const auto& me = owner.userId();

    JoinedTransaction tx(relay.database(), owner.database());
    for (int i = 0; i < users; ++i) {
        relay.publishUser(
            signedProfile(newUserProfile(ids[i], "Member " + std::to_string(i + 1), now), ids[i]));
    }

    // Each friend asked and the owner accepted; both consents are signed by their own keys over the
    // friendship's nonce, and the owner's own records count each one as a friend.
    FriendRequests requests(relay, now);
    FriendConsents consents(relay.database());
    OwnRelationships own(owner.database(), relay.database(), owner.identity(), now);
    for (int i = firstFriend - 1; i < users; ++i) {
        requests.send(ids[i].userId(), me, "hi");
        consents.post(ids[i], FriendFact::kConsent, me, randomHex(16), now);
        requests.accept(me, ids[i].userId());
        own.accept(own.acceptable(ids[i].userId()));
    }

    GroupRules rules(relay, now);
    LogWriter log(relay, GroupLog(relay, owner, now).head(plan.serverGroupId), now);
    if (!log.state().created) {
        return "the group's creation is not in its log";
    }
    const auto link = rules.createLink(me, plan.serverGroupId, "open", 0);
    if (!log.change(owner.identity(), "link",
                    {{"link_id", link.linkId}, {"type", link.linkType}, {"expire_at", link.expireAt}})) {
        return "the log refused the link";
    }
    // What a joining client hands over: the invitation the owner's link carries, as it reads it.
    const auto invitation = nlohmann::json{{"link_id", link.linkId},
                                           {"server_group_id", link.serverGroupId},
                                           {"link_type", link.linkType},
                                           {"group_name", log.state().name},
                                           {"group_avatar", log.state().avatar},
                                           {"expire_at", link.expireAt}}
                                .dump();
    for (int i = 0; i < plan.members - 1; ++i) {
        if (!rules.apply(ids[i].userId(), invitation).joined ||
            !log.change(ids[i], "join_link", {{"link_id", link.linkId}})) {
            return "the log refused a join";
        }
    }
    for (int i = 0; i < plan.admins; ++i) {
        rules.setAdmin(me, plan.serverGroupId, ids[i].userId(), true);
        if (!log.change(owner.identity(), "set_admin", {{"user", ids[i].userId()}, {"admin", true}})) {
            return "the log refused an administrator";
        }
    }
    tx.commit();
    return {};
}

}  // namespace

std::string seedRelay(const Plan& plan) {
    try {
        if (sodium_init() < 0) {
            return "sodium";
        }
        const auto ownerIdentity = Identity::parse(plan.ownerIdentityJson);
        if (!ownerIdentity) {
            return "the owner's identity";
        }
        auto clock = std::make_shared<SystemClock>();
        Relay relay(plan.relayDir, clock);
        // The owner's own signatures come from its keys; what an account keeps beside them lives in a
        // scratch copy, never in the running account's database.
        auto owner =
            Account::open(plan.scratchDir + "/support", plan.scratchDir + "/cache", *ownerIdentity, clock);
        return seedIn(plan, relay, *owner, clock->nowMs());
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace bench_seed
