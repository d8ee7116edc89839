// The client's start-up as main() runs it, with the identity kept in a file instead of the keychain
// (bench machines have no Secret Service), ending after the home screen's first paint.
//   shell_startup_bench register <identity file>   creates an account and stores its identity there
//   shell_startup_bench run <identity file>        opens it and quits after the first painted home
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>

#include "common/event_bus.h"
#include "common/global.h"
#include "common/stored_identity.h"
#include "libso/handler_async.h"
#include "libso/native_handler.h"
#include "pages/shell/home_page.h"
#include "pages/shell/splash_page.h"
#include "platform/memory_secure_key_store.h"
#include "platform/platform_services.h"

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

// Quits once a widget of the home screen has been painted.
class FirstHomePaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !_seen) {
            for (QObject* o = watched; o != nullptr; o = o->parent()) {
                if (qobject_cast<HomePage*>(o) != nullptr) {
                    _seen = true;
                    // The wall clock, so the caller can subtract the moment it started the process:
                    // the time to the first frame without the tear-down after it.
                    const auto now = std::chrono::system_clock::now().time_since_epoch();
                    std::printf("first_paint_ns %lld\n",
                                static_cast<long long>(
                                    std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                    std::fflush(stdout);
                    // At once: work the client deliberately leaves for after the first frame (posted
                    // while it is painted) is not part of the time to it.
                    QCoreApplication::exit(0);
                    break;
                }
            }
        }
        return false;
    }

private:
    bool _seen = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    if (argc < 3) {
        std::fprintf(stderr, "usage: shell_startup_bench register|run <identity file>\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    QFile identityFile(QString::fromLocal8Bit(argv[2]));

    auto native = NativeHandler::open(NativeHandler::defaultLibraryPath());
    installHandler(native);
    PlatformServices services = PlatformServices::fakes();
    auto keychain = std::make_shared<MemorySecureKeyStore>();
    services.secureKeyStore = keychain;
    PlatformServices::install(services);
    Global::socketInfo = runToCompletion(native->initPublic());
    Subscription replies = listenGlobalEvents([](const GlobalEvent& e) {
        if (e.type == GlobalEventType::apiResponse) {
            HandlerAsync::handleResponse(e.map());
        }
    });

    if (mode == QLatin1String("register")) {
        // Texts of their own, copied away from any other string (the worker's copies are its own).
        const auto own = [](const QString& text) { return QString(text.constData(), text.size()); };
        const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        const QVariantMap parameters{{QStringLiteral("nickname"), own(QStringLiteral("Bench"))},
                                     {QStringLiteral("appSupportDir"), own(support)},
                                     {QStringLiteral("appCacheDir"), own(cache)},
                                     {QStringLiteral("customServerURL"), QString()}};
        const auto reply = runToCompletion(native->registerAndInit(parameters));
        if (!reply.ok() || !reply.data || !identityFile.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "registration failed (code %d)\n", reply.code);
            return 1;
        }
        identityFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        identityFile.write(reply.data->toUtf8());
        return 0;
    }
    if (!identityFile.open(QIODevice::ReadOnly)) {
        return 1;
    }
    runToCompletion([&]() -> QCoro::Task<bool> {
        co_await saveIdentity(QString::fromUtf8(identityFile.readAll()));
        co_return true;
    }());
    FirstHomePaint watcher;
    app.installEventFilter(&watcher);
    QWidget window;
    window.resize(1200, 800);
    QWidget* route = SplashPage::firstRoute(&window);
    route->setGeometry(window.rect());
    window.show();
    return QApplication::exec();
}
