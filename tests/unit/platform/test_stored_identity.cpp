/*
 * Checks the identity helpers over an in-memory secure store, which is installed as the platform
 * services before each test and removed after it. A missing identity reads as an empty string, and
 * a saved one reads back exactly. A failing store and a missing store both raise SecureStoreError
 * instead of looking like no identity.
 */
#include <gtest/gtest.h>

#include "await_task.h"
#include "common/stored_identity.h"
#include "platform/memory_secure_key_store.h"
#include "platform/platform_services.h"

using testing_support::await;

namespace {

class StoredIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_shared<MemorySecureKeyStore>();
        PlatformServices::install({store});
    }
    void TearDown() override { PlatformServices::install({}); }

    std::shared_ptr<MemorySecureKeyStore> store;
};

}  // namespace

TEST_F(StoredIdentityTest, AbsentIsTheEmptyText) {
    EXPECT_EQ(await(readIdentity()), QString());
}

TEST_F(StoredIdentityTest, SaveThenReadIsByteForByte) {
    // The text holds an escaped NUL, a CJK key, an umlaut and a trailing newline, so any trimming
    // or re-encoding would show.
    const QString identity = QStringLiteral("{\"sk\":\"\\u0000x\",\"名\":\"ü\"}\n");
    await(saveIdentity(identity));
    EXPECT_EQ(await(readIdentity()), identity);
    // The identity is kept under the key orlimo_identity, the same key the keychain test uses.
    EXPECT_TRUE(store->entries().contains(QStringLiteral("orlimo_identity")));
    await(saveIdentity(QStringLiteral("second")));
    EXPECT_EQ(await(readIdentity()), QStringLiteral("second"));
    await(deleteIdentity());
    EXPECT_EQ(await(readIdentity()), QString());
    await(deleteIdentity());  // deleting again is no error
}

TEST_F(StoredIdentityTest, UnreachableStoreIsAnErrorNotAnEmptyIdentity) {
    store->setFailing(true);
    EXPECT_THROW(await(readIdentity()), SecureStoreError);
    EXPECT_THROW(await(saveIdentity(QStringLiteral("x"))), SecureStoreError);
    EXPECT_THROW(await(deleteIdentity()), SecureStoreError);
}

TEST(StoredIdentityWithoutStore, NothingInstalledIsAnError) {
    // With no store installed, reading and saving both throw.
    PlatformServices::install({});
    EXPECT_THROW(await(readIdentity()), SecureStoreError);
    EXPECT_THROW(await(saveIdentity(QStringLiteral("x"))), SecureStoreError);
}
