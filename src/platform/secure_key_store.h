#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

// A failure of the platform's secure key store: locked, unreachable or refusing. Callers show it;
// nothing falls back to storing the secret in the clear.
class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform's store for secrets (the user's keychain). Every operation may throw SecureStoreError.
class SecureKeyStore {
public:
    virtual ~SecureKeyStore();

    // The stored value, or nullopt when the entry is absent.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Creates or replaces the entry.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Deleting an absent entry is no error.
    virtual QCoro::Task<> remove(QString key) = 0;
};
