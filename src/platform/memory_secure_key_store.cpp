/*
 * Keeps entries in an in-memory hash; every operation first throws SecureStoreError while the
 * failing flag is set, before touching the hash.
 */
#include "platform/memory_secure_key_store.h"

void MemorySecureKeyStore::throwIfFailing() const {
    if (_failing) {
        throw SecureStoreError("Secure store unavailable");
    }
}

QCoro::Task<std::optional<QString>> MemorySecureKeyStore::read(QString key) {
    throwIfFailing();
    const auto it = _entries.constFind(key);
    if (it == _entries.constEnd()) {
        // An absent key is no error: it answers nullopt.
        co_return std::nullopt;
    }
    co_return *it;
}

QCoro::Task<> MemorySecureKeyStore::write(QString key, QString value) {
    throwIfFailing();
    _entries.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecureKeyStore::remove(QString key) {
    throwIfFailing();
    _entries.remove(key);
    co_return;
}
