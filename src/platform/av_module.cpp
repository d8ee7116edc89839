#include "platform/av_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>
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
