/*
 * Fetches http(s) pages through libcurl, which is loaded with dlopen on the first fetch, and turns
 * an HTML page into a link preview. get checks the scheme and takes the process-wide Curl function
 * table. It sets up one easy handle limited to the address's own scheme, with byte, time and
 * redirect caps, and streams the body into a Sink that stops past the byte cap. linkPreview
 * accepts only a 2xx HTML or untyped reply and passes its body to previewOfHtml. previewOfHtml
 * finds meta tags and the title by plain string search, using the helpers above to read
 * attributes, decode a few entities and resolve a relative image address.
 */
#include "messaging/http_fetch.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>

namespace corvane::core {

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative values;
// the length never changes, so positions in the result match the input.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string schemeOf(const std::string& url) {
    const auto colon = url.find("://");
    return colon == std::string::npos ? std::string() : lower(url.substr(0, colon));
}

// Shared by get and writeBody through CURLOPT_WRITEDATA: the body so far, the byte cap, and
// whether a chunk would have crossed it.
struct Sink {
    std::string body;
    size_t limit = 0;
    bool tooLarge = false;
};

// libcurl's write callback. Returning fewer bytes than offered makes libcurl end the transfer with
// an error. With a limit of 10, a first chunk of 6 bytes is kept; a second chunk of 6 would reach
// 12, so it sets tooLarge and returns 0.
size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->body.size() + n > sink->limit) {
        sink->tooLarge = true;
        return 0;  // aborts the transfer
    }
    sink->body.append(data, n);
    return n;
}

// libcurl and the two dozen libraries under it (TLS, LDAP, SSH, Kerberos...) are opened by the first
// fetch rather than with the core: a link preview is rare, and every process that opens the core would
// otherwise pay for loading and relocating them before its first screen.
struct Curl {
    // Each pointer is typed from libcurl's own declaration, so the dlsym result is called with the
    // real signature.
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) setopt = nullptr;
    decltype(&curl_easy_perform) perform = nullptr;
    decltype(&curl_easy_getinfo) getinfo = nullptr;
    decltype(&curl_easy_cleanup) cleanup = nullptr;

    // Null when the library or one of its functions is missing: every fetch then fails.
    static const Curl* get() {
        // The static is initialised once, even with several threads; a failed load stays null and
        // is never retried.
        static const Curl* const loaded = load();
        return loaded;
    }

private:
    static const Curl* load() {
        // Kept for the life of the process: transfers may run on any thread at any time.
        void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        // With no libcurl on the system, get returns nothing for every address.
        if (!handle) {
            return nullptr;
        }
        // Static so the pointer returned by load stays valid; load runs only once, from the
        // initialiser in get.
        static Curl curl;
        // The && chain stops at the first missing symbol. curl_global_init runs here once, before
        // any easy handle is made.
        const bool complete = bind(handle, "curl_global_init", curl.globalInit) &&
                              bind(handle, "curl_easy_init", curl.easyInit) &&
                              bind(handle, "curl_easy_setopt", curl.setopt) &&
                              bind(handle, "curl_easy_perform", curl.perform) &&
                              bind(handle, "curl_easy_getinfo", curl.getinfo) &&
                              bind(handle, "curl_easy_cleanup", curl.cleanup);
        if (!complete || curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            return nullptr;
        }
        return &curl;
    }

    // Casts dlsym's void* to the pointer type of `out`; false when the symbol is absent.
    template <typename F>
    static bool bind(void* handle, const char* name, F& out) {
        out = reinterpret_cast<F>(::dlsym(handle, name));
        return out != nullptr;
    }
};

// The value of attribute `name` inside one tag's text, or nothing.
std::optional<std::string> attribute(const std::string& tag, const std::string& name) {
    // The name is searched in a lower-cased copy, so it matches in any case, but the value is cut
    // from the original tag, so its case is kept.
    const std::string low = lower(tag);
    size_t pos = 0;
    while ((pos = low.find(name, pos)) != std::string::npos) {
        // The name must follow whitespace, so "content" inside "data-content" is not taken.
        // Position 0 never matches; there the tag text holds the "<" of "<meta".
        const bool boundary = pos > 0 && (std::isspace(static_cast<unsigned char>(low[pos - 1])) != 0);
        size_t p = pos + name.size();
        while (p < low.size() && std::isspace(static_cast<unsigned char>(low[p]))) {
            ++p;
        }
        // A match not followed by "=" (a bare attribute, or the name used as a value) is passed
        // over and the search goes on after it.
        if (!boundary || p >= low.size() || low[p] != '=') {
            pos += name.size();
            continue;
        }
        ++p;
        while (p < low.size() && std::isspace(static_cast<unsigned char>(low[p]))) {
            ++p;
        }
        // An "=" at the very end of the tag has no value.
        if (p >= low.size()) {
            return std::nullopt;
        }
        const char quote = tag[p];
        // A quoted value runs to the next matching quote, so content='say "hi"' gives say "hi"; an
        // unclosed quote gives nothing.
        if (quote == '"' || quote == '\'') {
            const auto end = tag.find(quote, p + 1);
            return end == std::string::npos ? std::nullopt : std::optional(tag.substr(p + 1, end - p - 1));
        }
        // An unquoted value runs to whitespace or '>'. previewOfHtml cuts the tag before its '>',
        // so here the value usually ends at the tag's end.
        size_t end = p;
        while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>') {
            ++end;
        }
        return tag.substr(p, end - p);
    }
    return std::nullopt;
}

// Replaces only these six entities, in one left-to-right pass; every other entity stays as
// written. The output is not scanned again, so "&amp;lt;" becomes "&lt;", not "<".
std::string decodeEntities(const std::string& s) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == '&') {
            for (const auto& [from, to] : kEntities) {
                const size_t len = std::char_traits<char>::length(from);
                if (s.compare(i, len, from) == 0) {
                    out += to;
                    i += len;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out += s[i++];
        }
    }
    return out;
}

// Strips space, tab, CR and LF from both ends; a blank string gives empty.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return {};
    }
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string resolve(const std::string& ref, const std::string& base) {
    if (ref.empty()) {
        return {};
    }
    if (HttpFetch::isHttpUrl(ref)) {
        return ref;
    }
    const std::string scheme = schemeOf(base);
    // A base without "://" has no scheme to lend.
    if (scheme.empty()) {
        return {};
    }
    if (ref.rfind("//", 0) == 0) {
        return scheme + ":" + ref;
    }
    // The base has "://" here, so hostStart points just past it. origin is the scheme and host
    // without a path.
    const auto hostStart = base.find("://") + 3;
    const auto pathStart = base.find('/', hostStart);
    const std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
    if (ref[0] == '/') {
        return origin + ref;
    }
    // Absolute and rooted forms were handled above, so any colon now is taken as a scheme. This
    // also rejects a relative name such as "a:b.png".
    if (ref.find(':') != std::string::npos) {
        return {};  // another scheme (data:, javascript:, ...)
    }
    std::string dir = pathStart == std::string::npos ? origin + "/" : base.substr(0, base.rfind('/') + 1);
    return dir + ref;
}

}  // namespace

bool HttpFetch::isHttpUrl(const std::string& url) {
    const auto scheme = schemeOf(url);
    return (scheme == "http" || scheme == "https") && url.size() > scheme.size() + 3;
}

std::optional<HttpFetch::Response> HttpFetch::get(const std::string& url, const Limits& limits) {
    if (!isHttpUrl(url)) {
        return std::nullopt;
    }
    // The first call loads libcurl. A null table or a failed easy handle both give nothing.
    const Curl* api = Curl::get();
    CURL* curl = api ? api->easyInit() : nullptr;
    if (!curl) {
        return std::nullopt;
    }
    const std::string scheme = schemeOf(url);
    Sink sink;
    sink.limit = limits.maxBytes;
    api->setopt(curl, CURLOPT_URL, url.c_str());
    // The first request is held to the address's own scheme, the same rule the redirect option
    // below applies.
    api->setopt(curl, CURLOPT_PROTOCOLS_STR, scheme.c_str());
    // A redirect may not leave the scheme it started with (no https → http, no file:).
    api->setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, scheme.c_str());
    api->setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api->setopt(curl, CURLOPT_MAXREDIRS, limits.maxRedirects);
    api->setopt(curl, CURLOPT_TIMEOUT_MS, limits.timeoutMs);
    // The connect phase gets 5 seconds, or the whole time limit when that is smaller.
    api->setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(limits.timeoutMs, 5000L));
    // Stops libcurl from using signals for its timeouts; transfers run on any thread.
    api->setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Refuses a body whose declared size is over the limit before it is downloaded. writeBody
    // catches bodies that declare no size.
    api->setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    api->setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    api->setopt(curl, CURLOPT_WRITEDATA, &sink);
    api->setopt(curl, CURLOPT_USERAGENT, "Corvane-LinkPreview/1.0");
    const CURLcode rc = api->perform(curl);
    std::optional<Response> out;
    // An abort from writeBody shows up as an error code, and tooLarge is checked as well. Any HTTP
    // status, 404 included, still yields a Response; callers judge it.
    if (rc == CURLE_OK && !sink.tooLarge) {
        Response r;
        api->getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
        char* type = nullptr;
        // The type is lower-cased and its parameters are cut: "Text/HTML; charset=UTF-8" becomes
        // "text/html".
        if (api->getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
            r.contentType = lower(type);
            const auto semi = r.contentType.find(';');
            if (semi != std::string::npos) {
                r.contentType = trim(r.contentType.substr(0, semi));
            }
        }
        char* effective = nullptr;
        api->getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
        // The address after redirects, or the requested one if libcurl reports none. previewOfHtml
        // resolves relative images against it.
        r.finalUrl = effective ? effective : url;
        r.body = std::move(sink.body);
        out = std::move(r);
    }
    // Runs on every path once the easy handle exists, whether the transfer worked or not.
    api->cleanup(curl);
    return out;
}

nlohmann::json HttpFetch::previewOfHtml(const std::string& html, const std::string& requestedUrl,
                                        const std::string& pageUrl) {
    std::string title;
    std::string ogTitle;
    std::string description;
    std::string ogDescription;
    std::string image;
    std::string site;
    const std::string low = lower(html);
    size_t pos = 0;
    while ((pos = low.find("<meta", pos)) != std::string::npos) {
        // A final "<meta" with no closing '>' ends the scan.
        const auto end = low.find('>', pos);
        if (end == std::string::npos) {
            break;
        }
        const std::string tag = html.substr(pos, end - pos);
        // property wins over name when a tag has both. Within a key, a later tag overwrites an
        // earlier one.
        const auto key = attribute(tag, "property") ? attribute(tag, "property") : attribute(tag, "name");
        const auto content = attribute(tag, "content");
        if (key && content) {
            const std::string k = lower(*key);
            const std::string v = trim(decodeEntities(*content));
            if (k == "og:title") {
                ogTitle = v;
            } else if (k == "og:description") {
                ogDescription = v;
            } else if (k == "description") {
                description = v;
            } else if (k == "og:image" || (k == "twitter:image" && image.empty())) {
                image = v;
            } else if (k == "og:site_name") {
                site = v;
            }
        }
        // The next search starts at this tag's '>', past the current "<meta".
        pos = end;
    }
    // Only the first "<title" counts. Its text runs from that tag's '>' to the next "</title"; if
    // the tag is broken, there is no title.
    const auto t = low.find("<title");
    if (t != std::string::npos) {
        const auto open = low.find('>', t);
        const auto close = low.find("</title", t);
        if (open != std::string::npos && close != std::string::npos && close > open) {
            title = trim(decodeEntities(html.substr(open + 1, close - open - 1)));
        }
    }
    // og:title wins over <title>. A page with neither gives no preview.
    const std::string finalTitle = ogTitle.empty() ? title : ogTitle;
    if (finalTitle.empty()) {
        return nullptr;
    }
    // "url" is the address that was asked for, not the final one after redirects.
    nlohmann::json j = {{"url", requestedUrl}, {"title", finalTitle}};
    const std::string desc = ogDescription.empty() ? description : ogDescription;
    if (!desc.empty()) {
        j["description"] = desc;
    }
    // The image is dropped when it cannot be made an absolute http(s) address.
    const std::string img = resolve(image, pageUrl);
    if (!img.empty()) {
        j["image_url"] = img;
    }
    if (!site.empty()) {
        j["site_name"] = site;
    }
    return j;
}

nlohmann::json HttpFetch::linkPreview(const std::string& url, const Limits& limits) {
    const auto response = get(url, limits);
    // Only a 2xx reply is previewed. A failed transfer, or one that went past the redirect limit,
    // already gave nothing.
    if (!response || response->status < 200 || response->status >= 300) {
        return nullptr;
    }
    // A reply with no content type is read as HTML. Any other declared type, such as an image,
    // gives no preview.
    if (!response->contentType.empty() && response->contentType != "text/html" &&
        response->contentType != "application/xhtml+xml") {
        return nullptr;
    }
    return previewOfHtml(response->body, url, response->finalUrl);
}

}  // namespace corvane::core
