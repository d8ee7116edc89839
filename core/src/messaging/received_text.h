#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane::core {

// The bounds on what a peer's message may carry, the same budgets the client's composer keeps: the
// text in mixed units (a UTF-16 unit above U+00FF costs 3) and the content as a whole in bytes. A
// peer's client could send anything; a text past them is refused on receipt, so that no screen ever
// has to lay out megabytes of one word.
struct ReceivedText {
    static constexpr size_t kTextBudget = 6144;
    static constexpr size_t kContentBytes = 64 * 1024;

    // Throws MethodError (bad request) when the content object or its text is over its budget.
    static void requireWithinBudget(const nlohmann::json& content);
    // Throws MethodError (bad request) when an edited text is over the text budget.
    static void requireTextWithinBudget(std::string_view text);
};

}  // namespace corvane::core
