#include "platform/av_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>
#include <mutex>

Q_LOGGING_CATEGORY(lcAvModule, "corvane.av")

namespace {

struct Loaded {
    const AvModuleApi* api = nullptr;
    QString error;
};

Loaded load() {
    Loaded loaded;
    // Every symbol is bound at load, so a module that does not fit this client fails here and not in
    // the middle of a call.
    static QLibrary library;
    library.setFileName(AvModule::defaultPath());
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) {
        loaded.error = library.errorString();
        return loaded;
    }
    using Entry = const AvModuleApi* (*)();
    auto entry = reinterpret_cast<Entry>(library.resolve(kAvModuleEntry));
    const AvModuleApi* api = entry != nullptr ? entry() : nullptr;
    if (api == nullptr || api->abi != kAvModuleAbi) {
        loaded.error = QStringLiteral("%1 does not fit this client").arg(library.fileName());
        return loaded;
    }
    loaded.api = api;
    return loaded;
}

const Loaded& loaded() {
    static std::once_flag once;
    static Loaded result;
    std::call_once(once, [] {
        result = load();
        if (result.api == nullptr) {
            qCWarning(lcAvModule) << "Audio and video are unavailable:" << result.error;
        }
    });
    return result;
}

}  // namespace

const AvModuleApi* AvModule::api() {
    return loaded().api;
}

QString AvModule::loadError() {
    return loaded().error;
}

QString AvModule::defaultPath() {
    const QDir dir(QCoreApplication::applicationDirPath());
    return QDir::cleanPath(dir.filePath(QStringLiteral("../lib/libcorvane_av.so")));
}
