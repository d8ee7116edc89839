#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>

#include "libso/resp_data.h"

// The one way into the core library. NativeHandler is the real binding; tests put a fake in its place.
// Synchronous calls throw BridgeError on a reply they cannot read; a non-zero code is no error here.
class Handler {
public:
    virtual ~Handler();

    // Synchronous call; the reply's JSON object as the core library sent it.
    virtual QJsonObject callFunc(const QString& method, const QString& arguments) = 0;
    // The client's metadata, the one method sent without reply.
    virtual void setClientMeta(const QString& json) = 0;
    // The request identifier of an asynchronous call; the reply comes as an apiResponse event.
    virtual QString callFuncAsync(const QString& method, const QString& arguments) = 0;
    // "net.startSendAssetImageRawBytes" with a byte buffer; the request identifier.
    virtual QString callFuncComplexAsync(const QString& arguments, const QByteArray& bytes) = 0;

    // The event socket's coordinates {"type", "address", "token"}.
    virtual QCoro::Task<QJsonObject> initPublic() = 0;
    // Opens the account of the identity; true when it is open.
    virtual QCoro::Task<bool> initLib(QString identity) = 0;
    // Creates an account from {"nickname", "appSupportDir", "appCacheDir", "customServerURL"?}; the
    // data is the new identity JSON text. Runs on a worker thread.
    virtual QCoro::Task<RespData<QString>> registerAndInit(QVariantMap parameters) = 0;

    template <typename T>
    RespData<T> callTyped(const QString& method, const QString& arguments,
                          const typename RespData<T>::Parser& parser) {
        return RespData<T>::fromMap(callFunc(method, arguments), parser);
    }
};

// The process-wide handler every feature calls through. Throws BridgeError when none is installed.
Handler& handler();
bool hasHandler();
// Installs the handler for the process (the native one at start-up, a fake in tests).
void installHandler(std::shared_ptr<Handler> handler);
