#pragma once

#include <QLibrary>

#include <memory>

#include "libso/handler.h"

// The binding to the core library's nine C exports, opened with the dynamic loader. Every text that
// crosses is a malloc'd NUL-terminated UTF-8 buffer; the client frees its own and the returned ones.
class NativeHandler : public Handler {
public:
    // Opens the library at path and binds every export; throws BridgeError when the library cannot be
    // loaded or a symbol is missing.
    static std::shared_ptr<NativeHandler> open(const QString& path);
    // CORVANE_CORE_LIBRARY when set, else the library shipped beside the executable.
    static QString defaultLibraryPath();

    QJsonObject callFunc(const QString& method, const QString& arguments) override;
    void setClientMeta(const QString& json) override;
    QString callFuncAsync(const QString& method, const QString& arguments) override;
    QString callFuncComplexAsync(const QString& arguments, const QByteArray& bytes) override;

    QCoro::Task<QJsonObject> initPublic() override;
    QCoro::Task<bool> initLib(QString identity) override;
    QCoro::Task<RespData<QString>> registerAndInit(QVariantMap parameters) override;

    struct Exports;
    ~NativeHandler() override;

private:
    NativeHandler(std::unique_ptr<QLibrary> library, std::unique_ptr<Exports> exports);

    std::unique_ptr<QLibrary> _library;
    std::unique_ptr<Exports> _exports;
};
