#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QWidget>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "await_task.h"
#include "models/message.h"
#include "platform/audio_player.h"
#include "platform/audio_recorder_factory.h"
#include "platform/av_module.h"
#include "platform/camera_source.h"
#include "services/calls/call_media.h"
#include "services/calls/lazy_call_media.h"

// The program links none of the engines: each comes from the module beside it, loaded on first use.
// A module missing from the build, or one that does not fit the client, fails here rather than as
// voice messages that never play.
TEST(AvModule, LoadsFromBesideTheProgramAndBuildsTheRealEngines) {
    const AvModuleApi* av = AvModule::api();
    ASSERT_NE(av, nullptr) << AvModule::loadError().toStdString();
    EXPECT_TRUE(AvModule::loadError().isEmpty());
    EXPECT_EQ(AvModule::api(), av);  // loaded once

    struct Case {
        const char* className;
        std::unique_ptr<QObject> made;
    };
    Case cases[] = {
        {"GstAudioPlayer", AudioPlayer::create()},
        {"QtAudioRecorder", AudioRecorderFactory::create()},
        {"QtCameraSource", CameraSource::create()},
        {"FullscreenVideoPage", std::unique_ptr<QObject>(av->fullscreenVideoPage(Message{}))},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.made, nullptr) << c.className;
        EXPECT_STREQ(c.made->metaObject()->className(), c.className);
    }
    // The client wraps the module's call media, built when a call first needs them.
    LazyCallMedia lazy([av] { return av->callMedia(); });
    EXPECT_FALSE(lazy.isBuilt());
    // Call media need devices; on a machine without any there are none, which the call service reports.
    if (const std::unique_ptr<CallMedia> media = av->callMedia()) {
        EXPECT_STREQ(media->metaObject()->className(), "GstCallMedia");
    }
}

// The desktop's camera, as the scanner meets it: on a machine without one it says there is none, and
// offers no torch before, while or after trying.
TEST(AvModule, TheRealCameraWithoutADeviceSaysSoAndOffersNoTorch) {
    std::unique_ptr<CameraSource> camera = CameraSource::create();
    ASSERT_NE(camera, nullptr);
    std::optional<CameraSource::Failure> failure;
    QObject::connect(camera.get(), &CameraSource::failed, camera.get(),
                     [&](CameraSource::Failure why, const QString&) { failure = why; });
    EXPECT_FALSE(camera->torchSupported());
    camera->start();
    if (camera->isActive()) {
        camera->stop();
        GTEST_SKIP() << "this machine has a camera";
    }
    ASSERT_TRUE(testing_support::spinUntil([&] { return failure.has_value(); }, 10000));
    EXPECT_EQ(*failure, CameraSource::Failure::NoCamera);
    EXPECT_FALSE(camera->isActive());
    EXPECT_FALSE(camera->torchSupported());
    camera->setTorch(true);
    EXPECT_FALSE(camera->torchOn());
    camera->stop();
}

namespace {

// The nice value of each thread of this process, from /proc.
QList<int> threadNiceValues() {
    QList<int> values;
    for (const QString& tid :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;  // ended meanwhile
        }
        // The name in parentheses may hold blanks: the fields are counted after its end.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 16) {
            values.append(fields[16].toInt());  // field 19 of the whole line
        }
    }
    return values;
}

}  // namespace

// The module is loaded and warmed on a worker after the window's first frame, so that the first
// voice message or call finds it ready; nothing happens before the frame. The worker runs behind the
// window (on a first start it scans every plugin into a new registry): a lower priority than the rest.
TEST(AvModule, LoadsOnAWorkerOnceTheFirstFrameIsPainted) {
    QWidget window;
    window.resize(200, 100);
    AvModule::loadWhenIdle(&window);
    testing_support::drainEvents();
    EXPECT_FALSE(AvModule::warmedUp()) << "loaded before the window painted";
    window.show();
    ASSERT_TRUE(testing_support::spinUntil([] { return AvModule::warmedUp(); }, 60000));
    ASSERT_NE(AvModule::api(), nullptr) << AvModule::loadError().toStdString();
    const QList<int> nice = threadNiceValues();
    const int ownNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    EXPECT_TRUE(std::any_of(nice.begin(), nice.end(), [ownNice](int n) { return n > ownNice; }))
        << "the module loaded at the window's priority";
}

// A program that quits while the module warms up waits for one plugin at most: the warm-up looks at
// the quitting flag before each, and loads nothing once it is set.
TEST(AvModule, AWarmUpStopsOnceTheProgramQuits) {
    const AvModuleApi* av = AvModule::api();
    ASSERT_NE(av, nullptr) << AvModule::loadError().toStdString();
    std::atomic<bool> stop{true};
    EXPECT_EQ(av->warmUp(&stop), 0);
    stop.store(false);
    EXPECT_GT(av->warmUp(&stop), 20) << "the player's and the call's plugins";
}
