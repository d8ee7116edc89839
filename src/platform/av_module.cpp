#include "platform/av_module.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLibrary>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

Q_LOGGING_CATEGORY(lcAvModule, "corvane.av")

namespace {

struct Loaded {
    const AvModuleApi* api = nullptr;
    QString error;
};

// A module once loaded stays loaded (a QLibrary's end does not unload it): the engines it made may
// outlive a test's switch to another module.
std::deque<QLibrary>& libraries() {
    static std::deque<QLibrary> held;
    return held;
}

Loaded load(const QString& path) {
    Loaded loaded;
    // Every symbol is bound at load, so a module that does not fit this client fails here and not in
    // the middle of a call.
    QLibrary* library = &libraries().emplace_back(path);
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) {
        loaded.error = library->errorString();
        libraries().pop_back();
        return loaded;
    }
    using Entry = const AvModuleApi* (*)();
    auto entry = reinterpret_cast<Entry>(library->resolve(kAvModuleEntry));
    const AvModuleApi* api = entry != nullptr ? entry() : nullptr;
    if (api == nullptr || api->abi != kAvModuleAbi) {
        loaded.error = QStringLiteral("%1 does not fit this client").arg(library->fileName());
        return loaded;
    }
    loaded.api = api;
    return loaded;
}

std::mutex& lock() {
    static std::mutex m;
    return m;
}

// Loaded at the first use, from `path` when a test has set one (else the default path).
std::optional<Loaded>& slot() {
    static std::optional<Loaded> result;
    return result;
}

// Set once the worker's load and warm-up are done; and once the program is quitting.
std::atomic<bool> warmed{false};
std::atomic<bool> warmUpStopped{false};

// The one thread the module loads on, behind everything else: on a first start in a new home, loading
// GStreamer scans every plugin into a fresh registry (seconds of CPU in a child process, which takes the
// thread's priority with it), and that must not take the cores the window's first frames need. Made
// on first use and kept; the application waits for it when it quits, as it did for the global pool.
QThreadPool& loadingPool() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

constexpr int kLoadingNice = 10;

// Waits for the window's first frame, then for the event loop to run out of work, then hands the load
// to the loading thread, and goes.
class IdleLoader : public QObject {
public:
    explicit IdleLoader(QWidget* window) : QObject(window) { window->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!_painted && (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest)) {
            _painted = true;
            watched->removeEventFilter(this);
            if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
                connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &IdleLoader::start,
                        Qt::QueuedConnection);
            } else {
                start();
            }
        }
        return false;
    }

private:
    void start() {
        if (_started) {
            return;
        }
        _started = true;
        loadingPool().start([] {
            // This thread does nothing else, so it keeps the lower priority for good.
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLoadingNice);
            AvModule::loadAndWarmUp();
        });
        deleteLater();
    }

    bool _painted = false;
    bool _started = false;
};
QString& pathForTest() {
    static QString path;
    return path;
}

const Loaded& loaded() {
    std::lock_guard<std::mutex> guard(lock());
    std::optional<Loaded>& result = slot();
    if (!result) {
        result = load(pathForTest().isEmpty() ? AvModule::defaultPath() : pathForTest());
        if (result->api == nullptr) {
            qCWarning(lcAvModule) << "Audio and video are unavailable:" << result->error;
        }
    }
    return *result;
}

}  // namespace

void AvModule::loadWhenIdle(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    new IdleLoader(window);
    // The loading thread is waited for when the application ends: a quit soon after the start would
    // otherwise wait for the whole warm-up.
    if (auto* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
            AvModule::stopWarmUp();
            loadingPool().waitForDone();
        });
    }
}

void AvModule::stopWarmUp() {
    warmUpStopped.store(true);
}

void AvModule::loadAndWarmUp() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (warmUpStopped.load()) {
            return;
        }
        if (const AvModuleApi* av = api(); av != nullptr && av->warmUp != nullptr) {
            av->warmUp(&warmUpStopped);
        }
        warmed.store(true);
    });
}

bool AvModule::warmedUp() {
    return warmed.load();
}

const AvModuleApi* AvModule::api() {
    return loaded().api;
}

QString AvModule::loadError() {
    return loaded().error;
}

void AvModule::loadFromForTest(const QString& path) {
    std::lock_guard<std::mutex> guard(lock());
    pathForTest() = path;
    slot().reset();
}

QString AvModule::defaultPath() {
    const QDir dir(QCoreApplication::applicationDirPath());
    return QDir::cleanPath(dir.filePath(QStringLiteral("../lib/libcorvane_av.so")));
}
