#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvane::core {

// Small HTTP(S) client for link previews and downloaded images: http and https only, redirects only
// within the address's own scheme, a byte limit and a time limit on every request.
class HttpFetch {
public:
    struct Limits {
        size_t maxBytes = 2 * 1024 * 1024;
        long timeoutMs = 8000;
        long maxRedirects = 3;
    };

    struct Response {
        long status = 0;
        std::string body;
        std::string contentType;  // lower case, parameters dropped
        std::string finalUrl;
    };

    // Nothing when the address is not http(s), the transfer fails, is too large or too slow.
    static std::optional<Response> get(const std::string& url, const Limits& limits);
    static bool isHttpUrl(const std::string& url);

    // The preview of a page, {"url","title","description","image_url","site_name"} with only the
    // non-empty keys besides "url"; null when the page cannot be read or has no title.
    static nlohmann::json linkPreview(const std::string& url, const Limits& limits);
    // Parses the preview out of an HTML text fetched from `pageUrl` (relative image addresses are
    // resolved against it).
    static nlohmann::json previewOfHtml(const std::string& html, const std::string& requestedUrl,
                                        const std::string& pageUrl);
};

}  // namespace corvane::core
