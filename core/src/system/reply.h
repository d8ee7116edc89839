#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace corvane::core {

// Reply codes of the library's own failures; 0 is success.
enum ReplyCode : int {
    kCodeOk = 0,
    kCodeBadRequest = 400,     // the arguments are not what the method takes
    kCodeNoAccount = 401,      // the method needs an open account
    kCodeUnknownMethod = 404,  // no such method
    kCodeFailed = 409,         // the request was understood but cannot be carried out
    kCodeInternal = 500,       // a fault inside the library
    kCodeNotReady = 503,       // the public store is not open yet
};

// The reply of one method call: {"code","message"} and, when there is a result, "data".
struct Reply {
    int code = kCodeOk;
    std::string message;
    nlohmann::json data;
    bool hasData = false;
    // The data as JSON text already written, when its key order must reach the client as it stands
    // (nlohmann::json sorts the keys of what it holds); text() uses it in place of `data`.
    std::string dataText;

    static Reply ok() { return {}; }
    static Reply ok(nlohmann::json value) { return {kCodeOk, "", std::move(value), true, {}}; }
    // `jsonText` must be valid JSON.
    static Reply okText(std::string jsonText) { return {kCodeOk, "", nullptr, true, std::move(jsonText)}; }
    static Reply error(int code, std::string message) {
        return {code, std::move(message), nullptr, false, {}};
    }

    nlohmann::json toJson() const {
        nlohmann::json j = {{"code", code}, {"message", message}};
        if (hasData) {
            j["data"] = dataText.empty() ? data : nlohmann::json::parse(dataText);
        }
        return j;
    }
    // The JSON text of toJson(), written without a copy of `data`: a large listing is not held twice.
    std::string text() const;
};

// Thrown by a handler to answer with a failure; the dispatcher turns it into a Reply.
class MethodError : public std::runtime_error {
public:
    MethodError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// The two failures a rule check throws: the request breaks a rule, or it is malformed.
[[noreturn]] inline void refuse(const std::string& why) {
    throw MethodError(kCodeFailed, why);
}
[[noreturn]] inline void badInput(const std::string& why) {
    throw MethodError(kCodeBadRequest, why);
}

}  // namespace corvane::core
