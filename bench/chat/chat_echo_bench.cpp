// Send-to-echo through the real core library: a fresh account in a temporary folder befriends a
// corvane-peer account, opens the private chat and sends 30 texts; each is timed from the Enter key to
// the core's pushed copy showing as the newest row. Prints the median and the slowest.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>

#include "common/event_bus.h"
#include "common/global.h"
#include "libso/core_api_http.h"
#include "libso/core_api_system.h"
#include "libso/handler_async.h"
#include "libso/native_handler.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/private_chat_page.h"
#include "peer_process.h"
#include "platform/memory_secure_key_store.h"
#include "platform/platform_services.h"
#include "ui/navigator.h"

namespace {

template <typename T>
T runToCompletion(QCoro::Task<T> task) {
    std::optional<T> result;
    QEventLoop loop;
    auto chained = task.then([&](T value) {
        result = std::move(value);
        loop.quit();
    });
    if (!result) {
        loop.exec();
    }
    return std::move(*result);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "CORVANE_RELAY_DIR"}) {
        qputenv(name, (dir.path() + "/" + name).toUtf8());
    }
    qputenv("CORVANE_CORE_LIBRARY", CORVANE_CORE_PATH);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));

    auto native = NativeHandler::open(NativeHandler::defaultLibraryPath());
    installHandler(native);
    PlatformServices services = PlatformServices::fakes();
    services.secureKeyStore = std::make_shared<MemorySecureKeyStore>();
    PlatformServices::install(services);
    Global::socketInfo = runToCompletion(native->initPublic());
    Subscription replies = listenGlobalEvents([](const GlobalEvent& e) {
        if (e.type == GlobalEventType::apiResponse) {
            HandlerAsync::handleResponse(e.map());
        }
    });
    const auto own = [](const QString& text) { return QString(text.constData(), text.size()); };
    const QVariantMap parameters{
        {QStringLiteral("nickname"), own(QStringLiteral("Bench"))},
        {QStringLiteral("appSupportDir"),
         own(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))},
        {QStringLiteral("appCacheDir"), own(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))},
        {QStringLiteral("customServerURL"), QString()}};
    const auto registered = runToCompletion(native->registerAndInit(parameters));
    const auto me = CoreApi::System::getCurrentUser();
    if (!registered.ok() || !me.ok() || !me.data) {
        std::fprintf(stderr, "registration failed\n");
        return 1;
    }
    Global::setCurrentUser(*me.data);

    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Peer"));
    if (!peer.ready() || !peer.requestFriend(me.data->userId)) {
        std::fprintf(stderr, "the peer did not start\n");
        return 1;
    }
    if (!runToCompletion(CoreApi::Http::acceptFriend(peer.userId())).ok()) {
        std::fprintf(stderr, "friendship failed\n");
        return 1;
    }

    QWidget window;
    window.resize(480, 800);
    auto* navigator = new Navigator(&window);
    navigator->setGeometry(window.rect());
    window.show();
    auto* page = new PrivateChatPage(peer.userId(), QStringLiteral("Peer"));
    navigator->push(page);
    spinEventLoopUntil([&] { return page->peerInfo().has_value(); }, 20000);

    std::vector<double> echoMs;
    for (int i = 0; i < 30; ++i) {
        const QString text = QStringLiteral("echo %1").arg(i);
        page->composer()->field()->setFocus();
        QTest::keyClicks(page->composer()->field(), text);
        QElapsedTimer t;
        t.start();
        QTest::keyClick(page->composer()->field(), Qt::Key_Return);
        const bool seen = spinEventLoopUntil(
            [&] {
                return !page->timeline().isEmpty() &&
                       page->timeline().messages().first().parsedContent().text == text;
            },
            20000);
        if (!seen) {
            std::fprintf(stderr, "no echo for message %d\n", i);
            return 1;
        }
        echoMs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(echoMs.begin(), echoMs.end());
    std::printf("send_to_echo_ms median=%.2f max=%.2f n=%zu\n", echoMs[echoMs.size() / 2], echoMs.back(),
                echoMs.size());
    return 0;
}
