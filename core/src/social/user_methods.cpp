// Other users and the account's own profile: search, profiles, display names, remarks, profile
// changes and avatar upload.
#include "relay/relay.h"
#include "social/avatar_store.h"
#include "social/friend_accepted_note.h"
#include "social/own_relationships.h"
#include "social/profile_publisher.h"
#include "social/user_directory.h"
#include "social/user_records.h"
#include "system/account.h"
#include "system/registries.h"

namespace corvane::core {

namespace {

// Remarks are short names; the relay keeps at most this many bytes of one.
constexpr size_t kMaxRemarkBytes = 256;

// Caps the rows http.searchUser reads; profiles too large to read are dropped afterwards, so fewer
// may come back.
constexpr int kSearchLimit = 50;

// Bundles what the lookup handlers share. The relay is held by shared_ptr because the directory
// keeps only a reference to it. Members initialise in declaration order, so relay and account must
// stay declared before directory.
struct Viewing {
    std::shared_ptr<Relay> relay;
    Account& account;
    UserDirectory directory;

    explicit Viewing(Call& call)
        : relay(call.context().relay()), account(call.account()), directory(*relay, account) {}
};

// Serves two method names; an unknown user replies ok with null rather than an error.
Reply simpleInfoOf(Call& call) {
    const auto id = requireUserId(call.request().args);
    Viewing v(call);
    auto info = v.directory.simpleInfo(id);
    return Reply::ok(info ? std::move(*info) : nlohmann::json());
}

void registerLookups(MethodRegistry& methods) {
    methods.add("http.searchUser", {}, [](Call& call) {
        Viewing v(call);
        return Reply::ok({{"users", v.directory.search(call.request().args, kSearchLimit)}});
    });
    methods.add("storage.getUserSimpleInfo", {}, simpleInfoOf);
    methods.add("storage.http.getUserSimpleInfo", {}, simpleInfoOf);
    // Replies with an object keyed by id: unknown users are left out, duplicate ids collapse into
    // one key, and a single non-string id fails the whole call.
    methods.add("storage.http.getUserSimpleInfos", {}, [](Call& call) {
        const auto ids = call.request().array();
        Viewing v(call);
        auto out = nlohmann::json::object();
        for (const auto& id : ids) {
            if (!id.is_string()) {
                throw MethodError(kCodeBadRequest, "user ids must be strings");
            }
            if (auto info = v.directory.simpleInfo(id.get<std::string>())) {
                out[id.get<std::string>()] = std::move(*info);
            }
        }
        return Reply::ok(std::move(out));
    });
    // Unlike the simple-info methods, an unknown user is an error here.
    methods.add("storage.http.getUserInfo", {}, [](Call& call) {
        const auto id = requireUserId(call.request().args);
        Viewing v(call);
        auto user = v.directory.user(id);
        if (!user) {
            throw MethodError(kCodeFailed, "User not found");
        }
        return Reply::ok(std::move(*user));
    });
    methods.add("user.getDisplayName", {}, [](Call& call) {
        const auto id = requireUserId(call.request().args);
        Viewing v(call);
        return Reply::ok(v.directory.displayName(id));
    });
    methods.add("user.getDetailInfo", {}, [](Call& call) {
        const auto id = requireUserId(call.request().args);
        Viewing v(call);
        auto user = v.directory.user(id);
        if (!user) {
            throw MethodError(kCodeFailed, "User not found");
        }
        // Only the remark comes from the relay's rows; the status comes from OwnRelationships, the
        // account's own records.
        Relationships relationships(v.relay->database());
        const bool verified = UserDirectory::prekeyVerified(*user);
        // Viewing the details counts as seeing this version, so http.checkUserUpdated reports the
        // user again only after the profile's update_time changes.
        v.directory.markSeen(id, (*user)["update_time"].get<int64_t>());
        return Reply::ok(
            {{"user", std::move(*user)},
             {"relationship_status",
              static_cast<int>(OwnRelationships(v.account.database(), v.relay->database(),
                                                v.account.identity(), call.context().clock().nowMs())
                                   .status(id))},
             {"remark", relationships.remark(v.account.userId(), id)},
             {"prekey_verified", verified}});
    });
    // Ids unknown to the relay are neither reported nor marked as seen.
    methods.add("http.checkUserUpdated", {}, [](Call& call) {
        const auto ids = requireStringArray(call.object(), "user_ids");
        Viewing v(call);
        return Reply::ok(v.directory.changedSinceSeen(ids));
    });
}

void registerOwnProfile(MethodRegistry& methods) {
    methods.add("user.setRemark", {.applyOnCall = true}, [](Call& call) {
        const auto body = call.object();
        const auto id = requireString(body, "user_id");
        const auto remark = requireString(body, "remark");
        // An empty remark is accepted and removes the remark; only the id must be non-empty.
        if (id.empty()) {
            throw MethodError(kCodeBadRequest, "a user id is required");
        }
        // The limit counts bytes, not characters: 100 three-byte UTF-8 characters make 300 bytes
        // and are rejected.
        if (remark.size() > kMaxRemarkBytes) {
            throw MethodError(kCodeBadRequest, "The remark is too long");
        }
        auto& context = call.context();
        Relationships(context.relay()->database()).setRemark(call.account().userId(), id, remark);
        // Lists and conversation titles show the new name.
        context.events().push("friendContactsUpdate", id);
        retitleConversation(context, call.account(), id);
        return Reply::ok();
    });
    // The edit is applied over the stored profile, with user_id forced to the account's own id
    // before publishing.
    methods.add("storage.http.updateMyProfile", {}, [](Call& call) {
        const auto edited = call.object();
        auto& account = call.account();
        auto current = account.profile();
        current["user_id"] = account.userId();
        // Only a picture this relay stored may become an avatar: any other address would make every
        // viewer fetch or open whatever the profile names.
        const auto avatar = edited.find("avatar_url");
        // An absent, non-string or empty avatar_url skips this check and is left to
        // applyProfileEdit.
        if (avatar != edited.end() && avatar->is_string() && !avatar->get<std::string>().empty() &&
            !AvatarStore(call.context().relayDir()).issued(avatar->get<std::string>())) {
            throw MethodError(kCodeBadRequest, "The avatar address was not issued by the avatar store");
        }
        publishOwnProfile(call.context(), account, applyProfileEdit(current, edited));
        call.context().events().push("userInfoUpdated", account.userId());
        return Reply::ok();
    });
    methods.add("http.uploadAvatar", {}, [](Call& call) {
        const auto path = requireString(call.object(), "local_file_path");
        call.account();  // uploads are for signed-in users only
        return Reply::ok({{"cdn_url", AvatarStore(call.context().relayDir()).upload(path)}});
    });
}

}  // namespace

void registerUserArea(Registries& registries) {
    registerLookups(registries.methods);
    registerOwnProfile(registries.methods);
}

}  // namespace corvane::core
