#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace corvane::core {

// The system messages of group events: one template key of the client's catalogue, its arguments
// ("user" elements carry "meta.user_id") and an English plain text for clients that do not know the key.
struct SystemNote {
    std::string key;
    nlohmann::json args = nlohmann::json::array();
    std::string plainText;

    // The content of the message: {"text": plain text, "system_message_payload": {...}}.
    nlohmann::json content() const;
};

// A user as a system message names them: id and the name shown.
struct NamedUser {
    std::string id;
    std::string name;
};

namespace system_notes {
SystemNote groupCreated(const NamedUser& actor);
SystemNote memberInvited(const NamedUser& actor, const NamedUser& invitee);
SystemNote joinedViaLink(const NamedUser& joiner, const NamedUser& linkCreator);
SystemNote memberJoined(const NamedUser& joiner);
SystemNote memberLeft(const NamedUser& leaver);
// One removed user by name; several as one notice that lists them all.
SystemNote membersRemoved(const NamedUser& actor, const std::vector<NamedUser>& removed);
SystemNote adminPromoted(const NamedUser& actor, const NamedUser& target);
SystemNote adminRevoked(const NamedUser& actor, const NamedUser& target);
SystemNote nameChanged(const NamedUser& actor, const std::string& name);
SystemNote descriptionUpdated(const NamedUser& actor);
SystemNote avatarChanged(const NamedUser& actor);
SystemNote slowModeChanged(const NamedUser& actor, int64_t intervalSeconds);
SystemNote disbanded(const NamedUser& actor);
// Shown to the actor alone when a change of theirs that had been made was not kept by the group.
SystemNote changeNotKept();
}  // namespace system_notes

}  // namespace corvane::core
