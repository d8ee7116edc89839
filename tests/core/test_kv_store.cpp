#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "store/kv_store.h"
#include "temp_dir.h"

using namespace corvane::core;
using corvane::core::testing::TempDir;

namespace {

std::array<uint8_t, 32> keyOf(uint8_t b) {
    std::array<uint8_t, 32> k{};
    k.fill(b);
    return k;
}

class KvStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<KvStore> open(std::optional<uint8_t> key) {
        auto db = std::make_shared<Database>(dir.sub("kv.db"));
        return std::make_shared<KvStore>(db, clock,
                                         key ? std::make_unique<ValueCipher>(keyOf(*key)) : nullptr);
    }

    // Every byte SQLite wrote: the main file and the write-ahead log.
    std::string filesOnDisk() const {
        std::string all;
        for (const char* suffix : {"", "-wal"}) {
            std::ifstream in(dir.sub("kv.db") + suffix, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            all += ss.str();
        }
        return all;
    }

    TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

}  // namespace

TEST_F(KvStoreTest, TimeToLiveExpiresEntries) {
    auto kv = open(std::nullopt);
    kv->set("draft", "hello", 30);
    kv->set("forever", true, 0);
    clock->advanceMs(29'999);
    EXPECT_EQ(kv->get("draft"), nlohmann::json("hello"));
    clock->advanceMs(1);
    EXPECT_FALSE(kv->get("draft").has_value());  // expired exactly at its time
    EXPECT_EQ(kv->getBatch({"draft", "forever"}), nlohmann::json({{"forever", true}}));

    // A new write renews the entry; compaction drops only what has expired.
    kv->set("draft", "again", 10);
    kv->compact();
    EXPECT_EQ(kv->get("draft"), nlohmann::json("again"));
    clock->advanceMs(1'000'000'000);
    EXPECT_EQ(kv->get("forever"), nlohmann::json(true));

    // A time-to-live too large to add to the clock never wraps round into the past.
    kv->set("huge", 1, std::numeric_limits<int64_t>::max() / 10);
    EXPECT_EQ(kv->get("huge"), nlohmann::json(1));
}

TEST_F(KvStoreTest, BatchGetHoldsOnlyExistingKeysAndKeepsTypes) {
    auto kv = open(std::nullopt);
    kv->set("a", 1, 0);
    kv->set("b", "two", 0);
    kv->set("c", nlohmann::json::object({{"x", 3}}), 0);
    kv->del("b");
    EXPECT_EQ(kv->getBatch({"a", "b", "c", "missing"}), nlohmann::json({{"a", 1}, {"c", {{"x", 3}}}}));
    EXPECT_EQ(kv->getBatch({}), nlohmann::json::object());
    kv->set("a", false, 0);  // a replaced value may change type
    EXPECT_EQ(kv->get("a"), nlohmann::json(false));
}

TEST_F(KvStoreTest, SealedValuesAreUnreadableOnDiskAndUnderAnotherKey) {
    const std::string secret = "marker-of-a-private-draft-7d1f";
    {
        auto kv = open(0x11);
        kv->set("chatDraft:peer", secret, 0);
        EXPECT_EQ(kv->get("chatDraft:peer"), nlohmann::json(secret));
    }
    EXPECT_EQ(filesOnDisk().find(secret), std::string::npos);

    // Another account's key does not open the value: it reads as absent, nothing is made up.
    EXPECT_FALSE(open(0x22)->get("chatDraft:peer").has_value());
    EXPECT_EQ(open(0x11)->get("chatDraft:peer"), nlohmann::json(secret));

    // Without a cipher (the public store) values are kept as JSON text.
    auto plain = open(std::nullopt);
    plain->set("language", "marker-public-language", 0);
    EXPECT_NE(filesOnDisk().find("marker-public-language"), std::string::npos);
}
