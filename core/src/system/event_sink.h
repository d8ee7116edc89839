#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "system/json_text.h"

namespace corvane::core {

// Where every pushed event goes. Any handler may push from any thread; pushing never blocks on the
// client.
class EventSink {
public:
    virtual ~EventSink() = default;
    // `name` is one of the client's event kinds; `payload` is the text after the colon.
    virtual void push(std::string_view name, std::string payload) = 0;
    void pushJson(std::string_view name, const nlohmann::json& payload) { push(name, jsonText(payload)); }
};

}  // namespace corvane::core
