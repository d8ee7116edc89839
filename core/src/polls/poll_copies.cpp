#include "polls/poll_copies.h"

#include "messaging/messenger.h"
#include "polls/poll_rules.h"
#include "relay/relay.h"
#include "system/account.h"
#include "system/context.h"

namespace corvane::core {

void refreshPollCopy(Context& context, Account& account, Messenger& messenger, Relay& relay,
                     const std::string& senderId, const std::string& pollId) {
    auto m = messenger.store().find(senderId, pollId);
    if (!m || m->contentType != "poll") {
        return;
    }
    PollRules rules(relay, context.clock().nowMs());
    const auto poll = rules.find(senderId, pollId);
    auto content = nlohmann::json::parse(m->content, nullptr, false);
    if (!content.is_object()) {
        content = nlohmann::json::object();
    }
    content["poll"] = rules.content(poll, voterKeyFor(account.identity(), poll));
    if (content.dump() == m->content) {
        return;
    }
    m->content = content.dump();
    messenger.store().update(*m);
    messenger.announce({*m});
}

}  // namespace corvane::core
