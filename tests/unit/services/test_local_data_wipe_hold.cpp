// While an account is being wiped, the client itself asks for no picture: neither the core's avatar
// and preview downloads nor its own picture cache. Seen from the client's side alone (the bridge and
// what it hands to the core), since the core refuses the same requests during its wipe and would hide
// a client that sent them.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <vector>

#include "answering_fake_handler.h"
#include "await_task.h"
#include "fake_service_host.h"
#include "libso/core_api_system.h"
#include "libso/handler.h"
#include "services/local_data_wipe.h"
#include "ui/network_image_cache.h"

using testing_support::await;

namespace {

const QString kAvatar = QStringLiteral("http://127.0.0.1:9/avatar.png");
const QString kPreview = QStringLiteral("http://127.0.0.1:9/preview.png");
const QString kAvatarMethod = QStringLiteral("public.downloadAndKVStoreAvatars");
const QString kPreviewMethod = QStringLiteral("public.downloadAndKVStorePreview");

class WipeHoldTest : public WithFakeHost, public testing::WithParamInterface<LocalDataWipe::Road> {
protected:
    void SetUp() override {
        WithFakeHost::SetUp();
        ASSERT_TRUE(folder.isValid());
        host->cache = folder.filePath(QStringLiteral("cache"));
        core = std::make_shared<AnsweringFakeHandler>();
        installHandler(core);
        images = std::make_unique<NetworkImageCache>(folder.filePath(QStringLiteral("images")),
                                                     NetworkImageCache::Limits{});
        NetworkImageCache::setShared(images.get());
        LocalDataWipe::restart = [](QWidget*) {};
    }
    void TearDown() override {
        LocalDataWipe::restart = nullptr;
        NetworkImageCache::setShared(nullptr);
        images.reset();
        installHandler(nullptr);
        WithFakeHost::TearDown();
    }

    // What asking for both pictures at this moment sent out: the core's two downloads as the avatars
    // and the previews ask for them, and the picture cache's own.
    struct Asked {
        int avatarCalls = 0;
        int previewCalls = 0;
        bool cacheDownloading = false;
    };
    Asked askForPictures() {
        const int avatarsBefore = core->asyncCount(kAvatarMethod);
        const int previewsBefore = core->asyncCount(kPreviewMethod);
        // Both start at once: a request leaves (or is refused) before the first suspension.
        downloads.push_back(CoreApi::Public::downloadAndKVStoreAvatars(kAvatar));
        downloads.push_back(CoreApi::Public::downloadAndKVStorePreview(kPreview));
        images->fetch(kPreview);
        return {core->asyncCount(kAvatarMethod) - avatarsBefore,
                core->asyncCount(kPreviewMethod) - previewsBefore, images->isDownloading(kPreview)};
    }

    QTemporaryDir folder;
    std::shared_ptr<AnsweringFakeHandler> core;
    std::unique_ptr<NetworkImageCache> images;
    std::vector<QCoro::Task<RespStatus>> downloads;
};

TEST_P(WipeHoldTest, NoPictureIsAskedForWhileTheCoreWipes) {
    Asked during;
    bool asked = false;
    host->replies[QStringLiteral("dangerous.nukeLocalData")] = [&](const FakeServiceHost::Call&) {
        during = askForPictures();
        asked = true;
        return CoreReply{0, {}, QJsonValue()};
    };
    QWidget window;
    ASSERT_TRUE(await(LocalDataWipe::run(&window, GetParam())));
    ASSERT_TRUE(asked);
    EXPECT_EQ(during.avatarCalls, 0) << "an avatar download reached the core during its wipe";
    EXPECT_EQ(during.previewCalls, 0) << "a preview download reached the core during its wipe";
    EXPECT_FALSE(during.cacheDownloading) << "the picture cache downloaded during the wipe";
    for (QCoro::Task<RespStatus>& d : downloads) {
        EXPECT_FALSE(await(std::move(d)).ok()) << "a held download was reported done";
    }
    downloads.clear();

    // The next account's screens download again.
    const Asked after = askForPictures();
    EXPECT_EQ(after.avatarCalls, 1);
    EXPECT_EQ(after.previewCalls, 1);
    EXPECT_TRUE(after.cacheDownloading);
    for (QCoro::Task<RespStatus>& d : downloads) {
        EXPECT_TRUE(await(std::move(d)).ok());
    }
}

INSTANTIATE_TEST_SUITE_P(BothRoads, WipeHoldTest,
                         testing::Values(LocalDataWipe::Road::deleteAccount, LocalDataWipe::Road::duress),
                         [](const testing::TestParamInfo<LocalDataWipe::Road>& info) {
                             return info.param == LocalDataWipe::Road::deleteAccount ? "DeleteAccount"
                                                                                     : "Duress";
                         });

}  // namespace
