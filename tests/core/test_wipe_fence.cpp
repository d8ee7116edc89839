// What a wipe of the local data fences off when no account is open: the start screen's own calls
// (a preview fetched for a link, a public setting) reach the public store and a cache folder of no
// account, and a wipe that overtook one must not find its file or record there afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "files_below.h"
#include "held_pictures.h"
#include "messaging_fixture.h"

using corvane::core::testing::MessagingFixture;
using corvane::core::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The cache folder of no account, for the test's length.
class CacheHome {
public:
    explicit CacheHome(const std::string& dir) {
        if (const char* saved = std::getenv("XDG_CACHE_HOME")) {
            saved_ = saved;
        }
        ::setenv("XDG_CACHE_HOME", dir.c_str(), 1);
    }
    ~CacheHome() {
        if (saved_) {
            ::setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
    }

private:
    std::optional<std::string> saved_;
};

class WipeFence : public MessagingFixture {
protected:
    // A core at its start screen: the public store open, no account.
    void SetUp() override {
        MessagingFixture::SetUp();
        screen.core = makeCore();
        screen.core->initPublic(screen.dir->sub("support"));
    }
    void TearDown() override {
        screen.core.reset();
        MessagingFixture::TearDown();
    }

    Peer screen;
};

// With no account open, a preview is asked for and its answer held; a wipe runs and ends meanwhile.
// Released afterwards, the download is answered as failed and leaves neither a record nor a file.
TEST_F(WipeFence, APreviewHeldAcrossAWipeWithNoAccountLeavesNothing) {
    TempDir cache;
    CacheHome home(cache.path());
    HeldPictures server;
    auto& records = *screen.core->context().publicStore();
    const auto download = [&](const std::string& path) {
        return std::async(std::launch::async, [&, url = server.url(path)] {
            return call(screen, "public.downloadAndKVStorePreview", url);
        });
    };
    auto held = download("/held.png");
    while (server.hits("/held.png") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(screen.core->nukeLocalData().code, 0);
    server.release("/held.png");
    EXPECT_NE(held.get()["code"], 0);
    EXPECT_FALSE(records.get("previewImagePath:" + server.url("/held.png")));
    EXPECT_EQ(filesBelow(cache.path()), std::set<std::string>());
}

}  // namespace
