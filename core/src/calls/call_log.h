#pragma once

#include <cstdint>
#include <string>

namespace corvane::core {

class Account;
class Context;
struct SystemNote;

// One entry of a call's log in the private chat: "started", "ended", "declined" or "busy".
struct CallLogEntry {
    std::string callId;
    std::string callerId;  // who placed the call; the entry's sender in both copies
    std::string peerId;    // the chat it goes into: the other party
    std::string type;
    std::string mediaType;  // "audio" or "video"
    int64_t durationSeconds = 0;
};

bool isCallLogType(const std::string& type);

// The system message of an entry; `callerName` is what the account shows for the caller.
SystemNote callLogNote(const CallLogEntry& entry, const std::string& callerName);

// Puts the entry into the private chat with `entry.peerId` and tells the screens. The message id comes
// from the call id and the type, so the copy of either party (or a second "ended") adds nothing.
void writeCallLog(Context& context, Account& account, const CallLogEntry& entry, int64_t timestamp);

}  // namespace corvane::core
