#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "messaging/message_store.h"

namespace corvane::core {

// The message of an opened group log entry of kind "message" or "system", checked field by field:
// the client message id, a content type group members may send (a system message only in a
// "system" entry), a content that is a JSON object and files whose relay ids and extensions are
// well formed; the local files get new names of this device's own. Throws PeerInputError for anything else.
// The chat, sender and times are the log's, set by the caller.
StoredMessage readGroupMessage(const nlohmann::json& payload, const std::string& kind,
                               std::optional<AssetRecord>* asset);

}  // namespace corvane::core
