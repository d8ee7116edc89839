#include "messaging/received_text.h"

#include "social/user_records.h"
#include "system/reply.h"

namespace corvane::core {

void ReceivedText::requireTextWithinBudget(std::string_view text) {
    // No character costs less than one unit per two bytes of UTF-8, so a longer text need not be walked.
    if (text.size() > kTextBudget * 2 || mixedLength(text) > kTextBudget) {
        throw MethodError(kCodeBadRequest, "text over its budget");
    }
}

void ReceivedText::requireWithinBudget(const nlohmann::json& content) {
    if (content.dump().size() > kContentBytes) {
        throw MethodError(kCodeBadRequest, "content over its budget");
    }
    const auto text = content.find("text");
    if (text != content.end() && text->is_string()) {
        requireTextWithinBudget(text->get_ref<const std::string&>());
    }
}

}  // namespace corvane::core
