/*
 * Builds the system messages that record group events. Each function in system_notes hands note()
 * a catalogue key, an English template and a list of argument elements. note() stores the
 * arguments as a JSON array and renders the plain text by putting each argument's "text" into {0}
 * and {1} through fill(). User arguments also carry the user id under "meta"; text arguments carry
 * only text. content() then wraps the key, the arguments and the plain text into the message
 * content, with the plain text repeated at the top level.
 */
#include "groups/group_system.h"

namespace corvane::core {

namespace {

nlohmann::json userArg(const NamedUser& u) {
    return {{"type", "user"}, {"text", u.name}, {"meta", {{"user_id", u.id}}}};
}

nlohmann::json textArg(const std::string& text) {
    return {{"type", "text"}, {"text", text}};
}

// Fills {0} and {1} of an English template in one pass.
std::string fill(const std::string& pattern, const nlohmann::json& args) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A placeholder is exactly a brace, the digit 0 or 1 and a closing brace; {2} or a lone
        // brace is copied as written. For example, "{0} left the group" with [{"text":"A"}] gives
        // "A left the group".
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
            (pattern[i + 1] == '0' || pattern[i + 1] == '1')) {
            const size_t n = static_cast<size_t>(pattern[i + 1] - '0');
            // A placeholder with no matching argument, as in changeNotKept with its empty list, is
            // dropped rather than left in the text.
            if (n < args.size()) {
                out += args[n].value("text", "");
            }
            // Skips the digit and the closing brace, and the loop's ++i then moves past the whole
            // placeholder.
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// The arguments come as a list, not as a json: a braced json of one json is an array of it to GCC and
// a copy of it to Clang, and a note's arguments are always an array.
SystemNote note(const char* key, const char* english, std::vector<nlohmann::json> args) {
    // The plain text is rendered from the same array that is stored in args, so the shown English
    // and the payload's arguments always agree.
    SystemNote n{key, nlohmann::json(std::move(args)), ""};
    n.plainText = fill(english, n.args);
    return n;
}

}  // namespace

// The plain text appears twice: as "text" for readers of ordinary messages, and as "plain_text"
// inside the payload beside the key and arguments.
nlohmann::json SystemNote::content() const {
    return {{"text", plainText},
            {"system_message_payload", {{"plain_text", plainText}, {"l10n_key", key}, {"args", args}}}};
}

namespace system_notes {

SystemNote groupCreated(const NamedUser& actor) {
    return note("msgGroupCreated", "{0} created the group", {userArg(actor)});
}
SystemNote memberInvited(const NamedUser& actor, const NamedUser& invitee) {
    return note("msgMemberInvited", "{0} invited {1} to the group", {userArg(actor), userArg(invitee)});
}
SystemNote joinedViaLink(const NamedUser& joiner, const NamedUser& linkCreator) {
    return note("msgMemberJoinedViaLink", "{0} joined via {1}'s invite link",
                {userArg(joiner), userArg(linkCreator)});
}
SystemNote memberJoined(const NamedUser& joiner) {
    return note("msgMemberJoined", "{0} joined the group", {userArg(joiner)});
}
SystemNote memberLeft(const NamedUser& leaver) {
    return note("msgGroupMemberLeft", "{0} left the group", {userArg(leaver)});
}
SystemNote membersRemoved(const NamedUser& actor, const std::vector<NamedUser>& removed) {
    // Exactly one removed user is named directly. Any other count, including zero, takes the list
    // path below.
    if (removed.size() == 1) {
        return note("msgMembersRemoved", "{0} removed {1} from the group",
                    {userArg(actor), userArg(removed[0])});
    }
    // The names are joined with ", ". For users A and B, names is "A, B", the toast text is "2
    // members" and the plain text reads "X removed 2 members from the group".
    std::string names;
    for (const auto& u : removed) {
        names += (names.empty() ? "" : ", ") + u.name;
    }
    // The toast element stands in as argument {1}, and its meta carries the full name list for the
    // client to show on demand.
    const nlohmann::json list = {
        {"type", "toast"},
        {"text", std::to_string(removed.size()) + " members"},
        {"meta", {{"toast", {{"title_l10n_key", "msgToastRemovedMembersTitle"}, {"content_text", names}}}}}};
    return note("msgMembersRemoved", "{0} removed {1} from the group", {userArg(actor), list});
}
SystemNote adminPromoted(const NamedUser& actor, const NamedUser& target) {
    return note("msgAdminPromoted", "{0} promoted {1} to admin", {userArg(actor), userArg(target)});
}
SystemNote adminRevoked(const NamedUser& actor, const NamedUser& target) {
    return note("msgAdminRevoked", "{0} revoked {1}'s admin role", {userArg(actor), userArg(target)});
}
SystemNote nameChanged(const NamedUser& actor, const std::string& name) {
    return note("msgGroupNameChanged", "{0} changed the group name to {1}", {userArg(actor), textArg(name)});
}
SystemNote descriptionUpdated(const NamedUser& actor) {
    return note("msgGroupDescriptionUpdated", "{0} updated the group description", {userArg(actor)});
}
SystemNote avatarChanged(const NamedUser& actor) {
    return note("msgGroupAvatarChanged", "{0} changed the group avatar", {userArg(actor)});
}
SystemNote slowModeChanged(const NamedUser& actor, int64_t intervalSeconds) {
    // Zero or a negative interval means slow mode is off. Under 60 it is shown in seconds (45
    // gives "45 seconds"). Otherwise it is whole minutes by integer division, so 120 gives "2
    // minutes".
    if (intervalSeconds <= 0) {
        return note("msgSlowModeDisabled", "{0} turned off slow mode", {userArg(actor)});
    }
    if (intervalSeconds < 60) {
        return note("msgSlowModeEnabledSeconds", "{0} enabled slow mode ({1} seconds per message)",
                    {userArg(actor), textArg(std::to_string(intervalSeconds))});
    }
    return note("msgSlowModeEnabledMinutes", "{0} enabled slow mode ({1} minutes per message)",
                {userArg(actor), textArg(std::to_string(intervalSeconds / 60))});
}
SystemNote disbanded(const NamedUser& actor) {
    return note("msgGroupDisbanded", "{0} disbanded the group", {userArg(actor)});
}
// No arguments are passed, so fill copies the template unchanged.
SystemNote changeNotKept() {
    return note("msgGroupChangeNotKept",
                "A change you made to the group was not kept: another change was put in its place. "
                "Please make it again.",
                {});
}

}  // namespace system_notes

}  // namespace corvane::core
