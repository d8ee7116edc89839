#pragma once

// The set-up both chat benches over the real core library share: a fresh account in a folder of the
// run's own, its core events heard as the client hears them, and a corvane-peer account as its friend.

#include <QCoreApplication>
#include <QEventLoop>
#include <QStandardPaths>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "common/event_bus.h"
#include "common/global.h"
#include "common/subscription.h"
#include "libso/core_api_http.h"
#include "libso/core_api_system.h"
#include "libso/handler_async.h"
#include "libso/native_handler.h"
#include "libso/unix_socket_listener.h"
#include "pages/chat/private_chat_page.h"
#include "peer_process.h"
#include "platform/memory_secure_key_store.h"
#include "platform/platform_services.h"
#include "ui/navigator.h"
#include "util/local_paths.h"

namespace real_core_bench {

// Runs the event loop until the task is done.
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

inline void runToCompletion(QCoro::Task<> task) {
    bool done = false;
    QEventLoop loop;
    auto chained = task.then([&] {
        done = true;
        loop.quit();
    });
    if (!done) {
        loop.exec();
    }
}

// A registered account of the core library (CORVANE_CORE_PATH) with its data, cache, configuration
// and relay under `home`, shown offscreen. Made before the QApplication (the paths and the window
// system are read from the environment); open() after.
class Account {
public:
    explicit Account(const QString& home) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "CORVANE_RELAY_DIR"}) {
            qputenv(name, (home + "/" + name).toUtf8());
        }
        qputenv("CORVANE_CORE_LIBRARY", CORVANE_CORE_PATH);
    }

    // Opens the library, registers "Bench" and listens to the core's socket, as the splash does; false
    // (said on stderr) when any step fails.
    bool open() {
        QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
        auto native = NativeHandler::open(NativeHandler::defaultLibraryPath());
        installHandler(native);
        PlatformServices services = PlatformServices::fakes();
        services.secureKeyStore = std::make_shared<MemorySecureKeyStore>();
        PlatformServices::install(services);
        Global::init();
        Global::socketInfo = runToCompletion(native->initPublic());
        // The core's events and asynchronous replies come through its socket.
        runToCompletion(UnixSocketListener::instance().start(Global::socketInfo));
        _replies = listenGlobalEvents([](const GlobalEvent& e) {
            if (e.type == GlobalEventType::apiResponse) {
                HandlerAsync::handleResponse(e.map());
            }
        });
        const auto own = [](const QString& text) { return QString(text.constData(), text.size()); };
        const QVariantMap parameters{{QStringLiteral("nickname"), own(QStringLiteral("Bench"))},
                                     {QStringLiteral("appSupportDir"), own(Global::supportDir)},
                                     {QStringLiteral("appCacheDir"),
                                      own(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))},
                                     {QStringLiteral("customServerURL"), QString()}};
        const auto registered = runToCompletion(native->registerAndInit(parameters));
        const auto me = CoreApi::System::getCurrentUser();
        if (!registered.ok() || !me.ok() || !me.data) {
            std::fprintf(stderr, "registration failed\n");
            return false;
        }
        Global::setCurrentUser(*me.data);
        // The account's files (downloaded and sent assets) under its own folders, as the client has them.
        setAccountDirsSource([] { return Global::supportDir; }, [] { return Global::currentUserId; });
        return true;
    }

    // The peer asks for friendship and this account accepts once the request has reached it.
    bool befriend(PeerProcess& peer) {
        if (!peer.ready() || !peer.requestFriend(Global::currentUserId)) {
            std::fprintf(stderr, "the peer did not start\n");
            return false;
        }
        const bool accepted = spinEventLoopUntil(
            [&] { return runToCompletion(CoreApi::Http::acceptFriend(peer.userId())).ok(); }, 20000);
        if (!accepted) {
            std::fprintf(stderr, "friendship failed\n");
        }
        return accepted;
    }

private:
    Subscription _replies;
};

// A 480 × 800 window with the private chat with `peer` open, once the chat knows its peer.
class ChatWindow {
public:
    explicit ChatWindow(const PeerProcess& peer) {
        _window.resize(480, 800);
        auto* navigator = new Navigator(&_window);
        navigator->setGeometry(_window.rect());
        _window.show();
        page = new PrivateChatPage(peer.userId(), QStringLiteral("Peer"));
        navigator->push(page);
        spinEventLoopUntil([&] { return page->peerInfo().has_value(); }, 20000);
    }

    PrivateChatPage* page = nullptr;
    // The top-level window, for a bench that closes it.
    QWidget& window() { return _window; }

private:
    QWidget _window;
};

}  // namespace real_core_bench
