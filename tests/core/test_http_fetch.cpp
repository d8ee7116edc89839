/*
 * Tests link previews and plain fetches against a throwaway HTTP server on 127.0.0.1. LocalServer
 * takes a map from request path to a raw response and serves it from its own thread, one request
 * per connection, answering 404 for any other path. The helpers ok and redirect build those raw
 * responses. The first two tests go through the network and check the preview fields, redirect
 * handling and each refusal; the last feeds HTML straight to previewOfHtml.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "loopback_listener.h"
#include "messaging/http_fetch.h"

using namespace corvane::core;

namespace {

// A one-thread HTTP server on 127.0.0.1 answering canned responses by path.
class LocalServer {
public:
    // The thread is started only after fd_ and port_ are set, so run() never accepts on the
    // initial -1.
    explicit LocalServer(std::map<std::string, std::string> responses) : responses_(std::move(responses)) {
        fd_ = listenOnLoopback(port_);
        thread_ = std::thread([this] { run(); });
    }
    // stopping_ is set first; shutdown and close then make the blocked accept fail, so run()
    // leaves through its c < 0 branch and join can return. Without them the join would wait on
    // accept forever.
    ~LocalServer() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void run() {
        while (!stopping_) {
            // A failing accept ends the loop; that is how the destructor stops the server.
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) {
                return;
            }
            char buf[4096];
            // One recv of at most 4096 bytes is taken as the whole request. A failed or empty read
            // gives an empty string.
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            std::string req(buf, n > 0 ? static_cast<size_t>(n) : 0);
            // For "GET /page HTTP/1.1" the first space is at 3, so start is 4; the next space is
            // at 9, so path is "/page". On an empty request both finds give npos, start wraps to 0
            // and path is "", which misses the map.
            const auto start = req.find(' ') + 1;
            const auto path = req.substr(start, req.find(' ', start) - start);
            const auto it = responses_.find(path);
            // Unknown paths get an empty 404. MSG_NOSIGNAL keeps a client that has already hung up
            // from raising SIGPIPE in the test process.
            const std::string resp =
                it != responses_.end() ? it->second : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            (void)::send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    std::map<std::string, std::string> responses_;
    int fd_ = -1;
    int port_ = 0;
    // Atomic because the destructor writes it on one thread while run() reads it on the server
    // thread.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Content-Length is taken from the body, so a body of "hi" gives "Content-Length: 2".
std::string ok(const std::string& type, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The target goes into Location verbatim, so it may be relative or use another scheme.
std::string redirect(const std::string& to) {
    return "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// og:title carries an entity and should win over the plain title. og:image is relative, and
// site_name uses single quotes.
const char* kPage = R"(<html><head><title>Plain title</title>
<meta property="og:title" content="Open &amp; Graph">
<meta name="description" content="A page">
<meta property="og:image" content="/img/cover.png">
<meta property="og:site_name" content='Site'></head><body>hi</body></html>)";

}  // namespace

// The redirect is followed, yet "url" stays the address that was asked for. The relative image is
// resolved against the server either way.
TEST(HttpFetch, PreviewsAPageAndFollowsSameSchemeRedirects) {
    LocalServer server({{"/page", ok("text/html; charset=utf-8", kPage)}, {"/moved", redirect("/page")}});
    for (const char* path : {"/page", "/moved"}) {
        const auto preview = HttpFetch::linkPreview(server.url(path), {});
        ASSERT_TRUE(preview.is_object()) << path;
        EXPECT_EQ(preview["url"], server.url(path));
        EXPECT_EQ(preview["title"], "Open & Graph");
        EXPECT_EQ(preview["description"], "A page");
        EXPECT_EQ(preview["image_url"], server.url("/img/cover.png"));
        EXPECT_EQ(preview["site_name"], "Site");
    }
}

// Refused cases: a redirect to a file: URL, a 100016-byte body over a 10000-byte limit, a page
// without a title, a non-HTML content type, and a path the server answers with 404. get itself
// refuses non-HTTP schemes, an empty string and a URL with no host.
TEST(HttpFetch, RefusesOtherSchemesLargeBodiesAndPagesWithoutTitle) {
    LocalServer server({{"/file", redirect("file:///etc/passwd")},
                        {"/big", ok("text/html", "<title>x</title>" + std::string(100'000, 'a'))},
                        {"/untitled", ok("text/html", "<html><body>no title</body></html>")},
                        {"/picture", ok("image/png", "<title>not html</title>")}});
    EXPECT_TRUE(HttpFetch::linkPreview(server.url("/file"), {}).is_null());
    EXPECT_TRUE(HttpFetch::linkPreview(server.url("/big"), {.maxBytes = 10'000}).is_null());
    EXPECT_TRUE(HttpFetch::linkPreview(server.url("/untitled"), {}).is_null());
    EXPECT_TRUE(HttpFetch::linkPreview(server.url("/picture"), {}).is_null());
    EXPECT_TRUE(HttpFetch::linkPreview(server.url("/missing"), {}).is_null());
    for (const char* url :
         {"file:///etc/passwd", "ftp://127.0.0.1/x", "javascript:alert(1)", "", "http://"}) {
        EXPECT_FALSE(HttpFetch::get(url, {}).has_value()) << url;
    }
}

// The last argument is the address relative image paths resolve against; the second is what the
// preview reports as its url.
TEST(HttpFetch, ImageAddressesResolveAgainstThePage) {
    const auto with = [](const std::string& image) {
        return HttpFetch::previewOfHtml(
            "<title>t</title><meta property=\"og:image\" content=\"" + image + "\">", "https://a.example/x",
            "https://a.example/dir/page.html");
    };
    // A bare name replaces the last path segment, so "pic.png" lands in /dir/.
    EXPECT_EQ(with("pic.png")["image_url"], "https://a.example/dir/pic.png");
    // A scheme-relative address takes the page's https scheme.
    EXPECT_EQ(with("//cdn.example/p.png")["image_url"], "https://cdn.example/p.png");
    EXPECT_EQ(with("http://other.example/p.png")["image_url"], "http://other.example/p.png");
    // A data: address yields no image_url key at all.
    EXPECT_FALSE(with("data:image/png;base64,AAAA").contains("image_url"));
}
