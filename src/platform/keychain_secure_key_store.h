#pragma once

#include "platform/secure_key_store.h"

// The Secret Service (or the platform keychain) through QtKeychain, never with its plain-text fallback.
class KeychainSecureKeyStore : public SecureKeyStore {
public:
    explicit KeychainSecureKeyStore(QString service);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString _service;
};
