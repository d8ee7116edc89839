#include "common/stored_identity.h"

#include "platform/platform_services.h"

namespace {

// A copy of the pointer keeps the store alive across the await, whatever is installed meanwhile.
std::shared_ptr<SecureKeyStore> store() {
    auto store = PlatformServices::current().secureKeyStore;
    if (!store) {
        throw SecureStoreError("No secure key store is installed");
    }
    return store;
}

QString entry() {
    return QString::fromLatin1(kIdentityEntry);
}

}  // namespace

QCoro::Task<QString> readIdentity() {
    auto s = store();
    auto value = co_await s->read(entry());
    co_return value.value_or(QString());
}

QCoro::Task<> saveIdentity(QString identity) {
    auto s = store();
    co_await s->write(entry(), identity);
}

QCoro::Task<> deleteIdentity() {
    auto s = store();
    co_await s->remove(entry());
}
