/*
 * Tests the key-value accessors against a fake core. KvTest answers the synchronous "kv.get",
 * "public.kv.get" and "kv.getBatch" calls from two JSON maps, account and publicStore, so each
 * test seeds a map and then calls a typed getter or setter. Writes and deletes go out as
 * asynchronous calls that the fake records, and the tests check their method names and JSON
 * bodies. The cases cover defaults, wrong-typed values, failed reads, TTL rounding and batch
 * reads.
 */
#include <gtest/gtest.h>

#include "await_task.h"
#include "bridge_fixture.h"
#include "libso/handler_async.h"
#include "libso/json_readers.h"
#include "libso/kv_accessors.h"
#include "libso/kv_keys.h"
#include "libso/kvstore.h"
#include "libso/kvstore_public.h"

using namespace std::chrono_literals;

namespace {

// The core's two stores, held in maps and served through the fake handler's synchronous calls.
class KvTest : public BridgeFixture {
protected:
    void SetUp() override {
        BridgeFixture::SetUp();
        // The arguments arrive as JSON text and are parsed into body, so the fake reads "key" or
        // "keys" exactly as the accessors wrote them.
        fake->onSync = [this](const QString& method, const QString& args) -> QJsonObject {
            const QJsonObject body = QJsonDocument::fromJson(args.toUtf8()).object();
            if (method == "kv.get" || method == "public.kv.get") {
                // The method name picks the map: "kv.get" reads account, and "public.kv.get" reads
                // publicStore.
                const auto& store = method == "kv.get" ? account : publicStore;
                return {{"code", 0}, {"data", store.value(body.value("key").toString())}};
            }
            // Only keys present in account are copied into data, so absent keys are missing from
            // the reply rather than null; PinnedFlagsComeFromOneBatchRead relies on this when it
            // expects 2 flags for 3 ids.
            if (method == "kv.getBatch") {
                QJsonObject found;
                for (const auto& k : body.value("keys").toArray()) {
                    if (account.contains(k.toString())) {
                        found.insert(k.toString(), account.value(k.toString()));
                    }
                }
                return {{"code", 0}, {"data", found}};
            }
            // Any other synchronous method gets a non-zero code, so an unexpected read shows up as
            // a failed call.
            return {{"code", 1}};
        };
    }

    // Lists the recorded asynchronous calls' method names in call order, so a test can compare the
    // whole sequence at once.
    QStringList asyncMethods() const {
        QStringList m;
        for (const auto& c : fake->asyncCalls) {
            m.append(c.method);
        }
        return m;
    }

    QJsonObject account;
    QJsonObject publicStore;
};

}  // namespace

// The string "dark" does not read as a ThemeMode, so the getter returns the default system and
// makes exactly one asynchronous call, a public.kv.del of that key.
TEST_F(KvTest, WrongTypedValueReadsAsDefaultAndIsDeleted) {
    publicStore.insert("themeMode", "dark");
    EXPECT_EQ(getThemeMode(), ThemeMode::system);
    EXPECT_EQ(asyncMethods(), QStringList{"public.kv.del"});
    EXPECT_EQ(fake->lastAsyncBody("public.kv.del").value("key").toString(), QStringLiteral("themeMode"));
}

// Unlike the theme, a lock key of the wrong type is reported as malformed rather than absent, and
// no asynchronous call is made, so the key stays in the store.
TEST_F(KvTest, LockKeysOfTheWrongTypeAreReportedAndKept) {
    account.insert(KvKey::pinHash, 1234);
    const auto pin = KVStore::lookup<QString>(KvKey::pinHash, &JsonRead::text);
    EXPECT_EQ(pin.status, KvLookup<QString>::Status::malformed);
    EXPECT_FALSE(pin.isAbsent());
    EXPECT_TRUE(fake->asyncCalls.isEmpty());
}

TEST_F(KvTest, FailedReadIsNullAndSaysSo) {
    // Code 9 marks the call failed even though data is present; the getter then falls back to its
    // default, true.
    fake->onSync = [](auto&&, auto&&) { return QJsonObject{{"code", 9}, {"data", true}}; };
    EXPECT_EQ(KVStore::lookup<bool>(KvKey::biometricEnabled, &JsonRead::boolean).status,
              KvLookup<bool>::Status::failed);
    EXPECT_TRUE(getNotificationsEnabled());  // the default applies
}

TEST_F(KvTest, TypedDefaults) {
    EXPECT_TRUE(getCallVibration());
    EXPECT_FALSE(getNotificationPreview());
    EXPECT_TRUE(getLinkPreviewEnabled());
    EXPECT_TRUE(getDesktopThreeColumnLayout());
    // An integer 0 reads as false here, not as the default true.
    account.insert(KvKey::linkPreviewEnabled, 0);
    account.insert(KvKey::notificationPreview, true);
    EXPECT_FALSE(getLinkPreviewEnabled());
    EXPECT_TRUE(getNotificationPreview());
}

TEST_F(KvTest, LanguageEmptyIsUnset) {
    EXPECT_FALSE(getLanguage());
    // An empty string reads as unset, the same as an absent key; setLanguage(std::nullopt) writes
    // exactly this empty string.
    publicStore.insert("language", "");
    EXPECT_FALSE(getLanguage());
    publicStore.insert("language", "es");
    EXPECT_EQ(getLanguage(), QStringLiteral("es"));
}

TEST(KvLocale, FromString) {
    EXPECT_FALSE(localeFromString(std::nullopt));
    const auto tw = localeFromString(QStringLiteral("zh_TW"));
    ASSERT_TRUE(tw);
    EXPECT_EQ(tw->language(), QLocale::Chinese);
    EXPECT_EQ(tw->territory(), QLocale::Taiwan);
    EXPECT_EQ(tw->script(), QLocale::TraditionalChineseScript);
    EXPECT_EQ(localeFromString(QStringLiteral("ja"))->language(), QLocale::Japanese);
}

TEST_F(KvTest, WritesCarryKeyValueAndWholeSecondTtl) {
    // 2592000999 ms is 2592000 s plus 999 ms; the TTL is cut to whole seconds, giving 2592000, not
    // 2592001.
    KVStore::set(KvKey::chatDraftKey("c1"), "draft", std::chrono::milliseconds(2592000999));
    const QJsonObject draft = fake->lastAsyncBody("kv.set");
    EXPECT_EQ(draft.value("key").toString(), QStringLiteral("chatDraft:c1"));
    EXPECT_EQ(draft.value("value").toString(), QStringLiteral("draft"));
    EXPECT_EQ(draft.value("ttl_seconds").toInteger(), 2592000);

    // Setters that take no lifetime send ttl_seconds 0.
    setCallRingtone(false);
    EXPECT_EQ(fake->lastAsyncBody("kv.set").value("ttl_seconds").toInteger(), 0);
    EXPECT_EQ(fake->lastAsyncBody("kv.set").value("value"), QJsonValue(false));

    setLanguage(std::nullopt);
    const QJsonObject lang = fake->lastAsyncBody("public.kv.set");
    EXPECT_EQ(lang.value("value"), QJsonValue(""));
    EXPECT_EQ(lang.value("ttl_seconds").toInteger(), 0);
}

TEST_F(KvTest, UnmutingAndUnpinningDeleteTheKey) {
    // Passing false deletes the key ("muted_conv:" or "pinned_conv:" plus the id) instead of
    // storing false; passing true stores it with kv.set.
    setConversationMuted("c7", false);
    setConversationPinned("c7", false);
    setConversationMuted("c8", true);
    EXPECT_EQ(asyncMethods(), (QStringList{"kv.del", "kv.del", "kv.set"}));
    EXPECT_EQ(fake->asyncCalls[0].body().value("key").toString(), QStringLiteral("muted_conv:c7"));
    EXPECT_EQ(fake->asyncCalls[1].body().value("key").toString(), QStringLiteral("pinned_conv:c7"));
}

TEST_F(KvTest, BatchReadOfNoKeysMakesNoCall) {
    // An empty key list returns an empty result without any synchronous call to the fake.
    EXPECT_TRUE(KVStore::getBatch({}).isEmpty());
    EXPECT_TRUE(getPinnedFlags({}).isEmpty());
    EXPECT_TRUE(fake->syncCalls.isEmpty());
}

TEST_F(KvTest, PinnedFlagsComeFromOneBatchRead) {
    account.insert("pinned_conv:a", true);
    // "yes" is not a boolean, so b's flag is present but false; c is absent from the batch reply
    // and so absent from the flags.
    account.insert("pinned_conv:b", "yes");
    const auto flags = getPinnedFlags({"a", "b", "c"});
    EXPECT_EQ(fake->syncCalls.size(), 1);
    EXPECT_EQ(flags.size(), 2);
    EXPECT_TRUE(flags.value("pinned_conv:a"));
    EXPECT_FALSE(flags.value("pinned_conv:b"));
}
