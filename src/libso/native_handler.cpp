#include "libso/native_handler.h"

#include "platform/private_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "libso/json_readers.h"
#include "models/json_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#endif

Q_LOGGING_CATEGORY(lcBridge, "corvane.bridge")

// The signatures of the exports, as the library's C header declares them.
struct NativeHandler::Exports {
    using InitC = bool (*)(const char*, const char*, const char*, bool);
    using InitPublicC = char* (*)(const char*, const char*, const char*, bool);
    using RegisterAndInitC = char* (*)(const char*, const char*, const char*, const char*, bool);
    using FreeCString = void (*)(char*);
    using CallFunc = char* (*)(const char*, const char*);
    using CallFuncNoResp = void (*)(const char*, const char*);
    using CallFuncAsync = char* (*)(const char*, const char*);
    using CallFuncComplex = char* (*)(const char*, const char*, const std::uint8_t*, std::int32_t);
    using CallFuncComplexAsync = char* (*)(const char*, const char*, const std::uint8_t*, std::int32_t);

    InitC initC = nullptr;
    InitPublicC initPublicC = nullptr;
    RegisterAndInitC registerAndInitC = nullptr;
    FreeCString freeCString = nullptr;  // looked up so a library without it is refused; never called
    CallFunc callFunc = nullptr;
    CallFuncNoResp callFuncNoResp = nullptr;
    CallFuncAsync callFuncAsync = nullptr;
    CallFuncComplex callFuncComplex = nullptr;  // likewise only looked up
    CallFuncComplexAsync callFuncComplexAsync = nullptr;
};

namespace {

// A buffer from the C allocator, freed with free() when it goes out of scope.
class CBuffer {
public:
    CBuffer() = default;
    explicit CBuffer(char* adopted) : _p(adopted) {}
    static CBuffer copyOf(const QByteArray& bytes, bool terminate) {
        const std::size_t size = static_cast<std::size_t>(bytes.size()) + (terminate ? 1 : 0);
        auto* p = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
        if (!p) {
            throw BridgeError(QStringLiteral("Out of memory"));
        }
        if (!bytes.isEmpty()) {
            std::memcpy(p, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
        if (terminate) {
            p[bytes.size()] = '\0';
        }
        return CBuffer(p);
    }
    static CBuffer text(const QString& s) { return copyOf(s.toUtf8(), true); }

    CBuffer(CBuffer&& o) noexcept : _p(std::exchange(o._p, nullptr)) {}
    CBuffer& operator=(CBuffer&&) = delete;
    ~CBuffer() { std::free(_p); }

    char* get() const { return _p; }

private:
    char* _p = nullptr;
};

// Reads a returned text strictly as UTF-8; the buffer is freed whatever happens.
QString takeText(char* returned, const char* function) {
    CBuffer owned(returned);
    if (!returned) {
        throw BridgeError(QStringLiteral("%1 returned no text").arg(QLatin1String(function)));
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(QByteArrayView(returned, static_cast<qsizetype>(std::strlen(returned))));
    if (decoder.hasError()) {
        throw BridgeError(QStringLiteral("%1 returned text that is not UTF-8").arg(QLatin1String(function)));
    }
    return text;
}

QJsonObject parseObject(const QString& text, const char* function) {
    std::optional<QJsonObject> reply = JsonText::parseObject(text);
    if (!reply) {
        throw BridgeError(
            QStringLiteral("%1 returned a reply that is not a JSON object").arg(QLatin1String(function)));
    }
    return std::move(*reply);
}

// The socket information of a started core. A core that could not start answers a failed reply (or,
// from an older core, no address): the start stops here with its reason, rather than trying to
// connect to nothing every second.
QJsonObject startedSocketInfo(const QJsonObject& reply) {
    const QJsonValue code = reply.value(QLatin1String("code"));
    const QJsonValue address = reply.value(QLatin1String("address"));
    const bool failed = (!code.isUndefined() && !code.isNull() && code != QJsonValue(0)) ||
                        !address.isString() || address.toString().isEmpty();
    if (!failed) {
        return reply;
    }
    QString reason;
    for (const char* key : {"message", "error"}) {
        if (reason.isEmpty()) {
            reason = reply.value(QLatin1String(key)).toString();
        }
    }
    if (reason.isEmpty()) {
        reason = QStringLiteral("it gave no event socket");
    }
    throw BridgeError(QStringLiteral("The core library did not start: %1").arg(reason));
}

QString supportDirectory() {
    // The account's keys, stores and messages live here: this user's alone.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    PrivatePath::makeDir(dir);
    return dir;
}

QString cacheDirectory() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    PrivatePath::makeDir(dir);
    return dir;
}

template <typename Fn>
Fn resolve(QLibrary& library, const char* name) {
    auto fn = reinterpret_cast<Fn>(library.resolve(name));
    if (!fn) {
        throw BridgeError(QStringLiteral("The core library lacks %1").arg(QLatin1String(name)));
    }
    return fn;
}

QString requiredText(const QVariantMap& map, const char* key) {
    const QVariant v = map.value(QLatin1String(key));
    if (v.typeId() != QMetaType::QString) {
        throw BridgeError(QStringLiteral("Registration needs %1").arg(QLatin1String(key)));
    }
    return v.toString();
}

}  // namespace

// The library's own header, when it is part of the build, must agree with the pointers bound here.
#if __has_include("../../core/include/corvane_core.h")
#include "../../core/include/corvane_core.h"
static_assert(std::is_same_v<decltype(&InitC), NativeHandler::Exports::InitC>);
static_assert(std::is_same_v<decltype(&InitPublicC), NativeHandler::Exports::InitPublicC>);
static_assert(std::is_same_v<decltype(&RegisterAndInitC), NativeHandler::Exports::RegisterAndInitC>);
static_assert(std::is_same_v<decltype(&FreeCString), NativeHandler::Exports::FreeCString>);
static_assert(std::is_same_v<decltype(&CallFunc), NativeHandler::Exports::CallFunc>);
static_assert(std::is_same_v<decltype(&CallFuncNoResp), NativeHandler::Exports::CallFuncNoResp>);
static_assert(std::is_same_v<decltype(&CallFuncAsync), NativeHandler::Exports::CallFuncAsync>);
static_assert(std::is_same_v<decltype(&CallFuncComplex), NativeHandler::Exports::CallFuncComplex>);
static_assert(std::is_same_v<decltype(&CallFuncComplexAsync), NativeHandler::Exports::CallFuncComplexAsync>);
#endif

namespace {

// Names the one path that was tried and the way out. The loader's own message names the last of the
// variants it guessed (prefixes, hardware subfolders), which is not where the library was expected.
QString loadFailure(const QString& path) {
    const bool chosen = qEnvironmentVariable("CORVANE_CORE_LIBRARY") == path;
    QString reason;
    if (!QFileInfo(path).isFile()) {
        reason = QStringLiteral("there is no file at %1").arg(path);
    } else {
#ifdef Q_OS_UNIX
        // The same file once more, straight through the loader, for its reason (a missing symbol, a
        // wrong architecture) about this path.
        if (void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL)) {
            ::dlclose(handle);
            reason = QStringLiteral("%1 cannot be loaded").arg(path);
        } else {
            const char* error = ::dlerror();
            reason = error != nullptr ? QString::fromLocal8Bit(error)
                                      : QStringLiteral("%1 cannot be loaded").arg(path);
        }
#else
        reason = QStringLiteral("%1 cannot be loaded").arg(path);
#endif
    }
    const QString hint = chosen
                             ? QStringLiteral(
                                   "CORVANE_CORE_LIBRARY points to %1; point it to the built "
                                   "libcorvane_core.so, or unset it to use the one beside the client")
                                   .arg(path)
                             : QStringLiteral(
                                   "build it with `cmake --build --preset release --target corvane_core` (or "
                                   "`make run`), or set CORVANE_CORE_LIBRARY to the library's path");
    return QStringLiteral("Cannot load the core library: %1. To fix: %2.").arg(reason, hint);
}

}  // namespace

NativeHandler::NativeHandler(std::unique_ptr<QLibrary> library, std::unique_ptr<Exports> exports)
    : _library(std::move(library)), _exports(std::move(exports)) {}

// The library stays loaded for the life of the process: its threads and sockets outlive any handler.
NativeHandler::~NativeHandler() = default;

QString NativeHandler::defaultLibraryPath() {
    const QString fromEnv = qEnvironmentVariable("CORVANE_CORE_LIBRARY");
    if (!fromEnv.isEmpty()) {
        return fromEnv;
    }
    const QDir dir(QCoreApplication::applicationDirPath());
#ifdef Q_OS_MACOS
    return QDir::cleanPath(dir.filePath(QStringLiteral("../Frameworks/libgo_macos.dylib")));
#else
    return QDir::cleanPath(dir.filePath(QStringLiteral("../lib/libcorvane_core.so")));
#endif
}

std::shared_ptr<NativeHandler> NativeHandler::open(const QString& path) {
    auto library = std::make_unique<QLibrary>(path);
    if (!library->load()) {
        throw BridgeError(loadFailure(path));
    }
    auto e = std::make_unique<Exports>();
    e->initC = resolve<Exports::InitC>(*library, "InitC");
    e->initPublicC = resolve<Exports::InitPublicC>(*library, "InitPublicC");
    e->registerAndInitC = resolve<Exports::RegisterAndInitC>(*library, "RegisterAndInitC");
    e->freeCString = resolve<Exports::FreeCString>(*library, "FreeCString");
    e->callFunc = resolve<Exports::CallFunc>(*library, "CallFunc");
    e->callFuncNoResp = resolve<Exports::CallFuncNoResp>(*library, "CallFuncNoResp");
    e->callFuncAsync = resolve<Exports::CallFuncAsync>(*library, "CallFuncAsync");
    e->callFuncComplex = resolve<Exports::CallFuncComplex>(*library, "CallFuncComplex");
    e->callFuncComplexAsync = resolve<Exports::CallFuncComplexAsync>(*library, "CallFuncComplexAsync");
    return std::shared_ptr<NativeHandler>(new NativeHandler(std::move(library), std::move(e)));
}

QJsonObject NativeHandler::callFunc(const QString& method, const QString& arguments) {
    const CBuffer m = CBuffer::text(method);
    const CBuffer a = CBuffer::text(arguments);
    return parseObject(takeText(_exports->callFunc(m.get(), a.get()), "CallFunc"), "CallFunc");
}

void NativeHandler::setClientMeta(const QString& json) {
    const CBuffer m = CBuffer::text(QStringLiteral("public.setClientMeta"));
    const CBuffer a = CBuffer::text(json);
    _exports->callFuncNoResp(m.get(), a.get());
}

QString NativeHandler::callFuncAsync(const QString& method, const QString& arguments) {
    const CBuffer m = CBuffer::text(method);
    const CBuffer a = CBuffer::text(arguments);
    return takeText(_exports->callFuncAsync(m.get(), a.get()), "CallFuncAsync");
}

QString NativeHandler::callFuncComplexAsync(const QString& arguments, const QByteArray& bytes) {
    if (bytes.size() > INT32_MAX) {
        throw BridgeError(QStringLiteral("The byte buffer is too large"));
    }
    const CBuffer m = CBuffer::text(QStringLiteral("net.startSendAssetImageRawBytes"));
    const CBuffer a = CBuffer::text(arguments);
    const CBuffer b = CBuffer::copyOf(bytes, false);
    return takeText(
        _exports->callFuncComplexAsync(m.get(), a.get(), reinterpret_cast<const std::uint8_t*>(b.get()),
                                       static_cast<std::int32_t>(bytes.size())),
        "CallFuncComplexAsync");
}

QCoro::Task<QJsonObject> NativeHandler::initPublic() {
    const CBuffer support = CBuffer::text(supportDirectory());
    // Desktop platforms give no app-set identifier.
    const CBuffer appSetId = CBuffer::text(QString());
    const CBuffer timeZone = CBuffer::text(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    co_return startedSocketInfo(parseObject(
        takeText(_exports->initPublicC(support.get(), appSetId.get(), timeZone.get(), false), "InitPublicC"),
        "InitPublicC"));
}

QCoro::Task<bool> NativeHandler::initLib(QString identity) {
    const CBuffer support = CBuffer::text(supportDirectory());
    const CBuffer cache = CBuffer::text(cacheDirectory());
    const CBuffer id = CBuffer::text(identity);
    co_return _exports->initC(support.get(), cache.get(), id.get(), false);
}

QCoro::Task<RespData<QString>> NativeHandler::registerAndInit(QVariantMap parameters) {
    const QString nickname = requiredText(parameters, "nickname");
    const QString supportDir = requiredText(parameters, "appSupportDir");
    const QString cacheDir = requiredText(parameters, "appCacheDir");
    const QString server = parameters.value(QStringLiteral("customServerURL")).toString();
    auto registerC = _exports->registerAndInitC;

    struct Outcome {
        QString reply;
        QString error;
    };
    // The registration may take a while (key generation, first contact with the servers); it runs on
    // a short-lived worker so the window stays responsive. Exceptions stay on the worker.
    // The future is held in a local before it is awaited: g++ 12 destroys the captures of a lambda
    // temporary inside a co_await expression twice.
    QFuture<Outcome> work = QtConcurrent::run([=]() -> Outcome {
        try {
            const CBuffer s = CBuffer::text(supportDir);
            const CBuffer c = CBuffer::text(cacheDir);
            const CBuffer n = CBuffer::text(nickname);
            const CBuffer u = CBuffer::text(server);
            return {takeText(registerC(s.get(), c.get(), n.get(), u.get(), false), "RegisterAndInitC"), {}};
        } catch (const std::exception& e) {
            return {{}, QString::fromUtf8(e.what())};
        }
    });
    const Outcome outcome = co_await work;
    if (!outcome.error.isEmpty()) {
        throw BridgeError(outcome.error);
    }
    co_return RespData<QString>::fromMap(parseObject(outcome.reply, "RegisterAndInitC"), &JsonRead::text);
}
