#pragma once

#include <QHash>

#include "platform/secure_key_store.h"

// An in-process stand-in for the keychain, for tests and tools. It can be told to fail, as a locked
// or unreachable keychain would.
class MemorySecureKeyStore : public SecureKeyStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    void setFailing(bool failing) { _failing = failing; }
    const QHash<QString, QString>& entries() const { return _entries; }

private:
    void throwIfFailing() const;

    QHash<QString, QString> _entries;
    bool _failing = false;
};
