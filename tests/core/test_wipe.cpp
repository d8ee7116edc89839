// The wipe of an account's local data when part of it cannot be removed. Asked to keep everything on
// failure (Delete Account), it removes nothing wherever the refusal is, and the account opens again
// whole, its history and its lock included; asked to take all it can (the duress PIN), it leaves only
// what was refused. A file or folder is refused through the core's own test hook, which refuses it as
// the kernel refuses an immutable one, and once through a real immutable file where this machine
// allows making one.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "messaging_fixture.h"

using namespace corvane::core;
using corvane::core::testing::MessagingFixture;
namespace fs = std::filesystem;

namespace {

// While it lives, the wipe refuses `path` (see safe_removal.cpp for how).
class RefusedRemoval {
public:
    explicit RefusedRemoval(const std::string& path) { ::setenv(kName, path.c_str(), 1); }
    ~RefusedRemoval() { ::unsetenv(kName); }
    RefusedRemoval(const RefusedRemoval&) = delete;
    RefusedRemoval& operator=(const RefusedRemoval&) = delete;

private:
    static constexpr const char* kName = "CORVANE_CORE_REFUSE_REMOVAL";
};

// SQLite's own files beside a database come and go as it opens and closes.
bool isDatabaseSidecar(const fs::path& path) {
    const std::string name = path.filename().string();
    for (const char* end : {"-wal", "-shm", "-journal"}) {
        if (name.ends_with(end)) {
            return true;
        }
    }
    return false;
}

class WipeTest : public MessagingFixture {
protected:
    void SetUp() override {
        MessagingFixture::SetUp();
        befriend(alice, bob);
        const auto sent =
            call(alice, "net.sendPlainTextChat",
                 {{"chat_id", bob.id}, {"chat_type", "P"}, {"text", "keep this"}, {"content_type", "text"}});
        ASSERT_EQ(sent["code"], 0) << sent["message"];
        waitMessage(bob, [](const nlohmann::json& m) { return m["status"] == "received"; });
        received = localPath(bob, std::string(32, 'e'), ".png");
        fs::create_directories(fs::path(received).parent_path());
        std::ofstream(received, std::ios::binary) << "a received picture";
        ASSERT_EQ(call(bob, "kv.set", {{"key", "pinHash"}, {"value", "digest"}, {"ttl_seconds", 0}})["code"],
                  0);
        ASSERT_EQ(
            call(bob, "public.kv.set", {{"key", "language"}, {"value", "en"}, {"ttl_seconds", 0}})["code"],
            0);
        fs::create_directories(cache() + "/corvane/images");
        std::ofstream(cache() + "/corvane/images/seen.png") << "seen";
    }

    std::string support() const { return bob.dir->sub("support"); }
    std::string cache() const { return bob.dir->sub("cache"); }
    // The folders the wipe removes.
    std::vector<std::string> trees() const {
        return {support() + "/corvane/accounts", support() + "/prod/users", cache() + "/corvane"};
    }

    // Every folder and file the wipe removes: the trees and everything in them.
    std::vector<std::string> touched() const {
        std::vector<std::string> out;
        for (const std::string& tree : trees()) {
            if (!fs::exists(tree)) {
                continue;
            }
            out.push_back(tree);
            for (const auto& e : fs::recursive_directory_iterator(tree)) {
                if (!isDatabaseSidecar(e.path())) {
                    out.push_back(e.path().string());
                }
            }
        }
        return out;
    }

    // Every folder and file in Bob's home with the bytes of each file but a database, whose pages
    // change as it opens.
    std::map<std::string, std::string> home() const {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(bob.dir->path())) {
            if (isDatabaseSidecar(e.path())) {
                continue;
            }
            const std::string at = fs::relative(e.path(), bob.dir->path()).string();
            out[at] = e.is_directory()                ? "(folder)"
                      : e.path().extension() == ".db" ? "(database)"
                                                      : readFile(e.path().string());
        }
        return out;
    }

    std::vector<std::string> textsFromAlice() {
        std::vector<std::string> texts;
        const auto page = call(bob, "storage.getMessages", {{"chat_id", alice.id}, {"limit", 50}})["data"];
        for (const auto& m : page) {
            texts.push_back(nlohmann::json::parse(m["content"].get<std::string>())["text"]);
        }
        return texts;
    }

    // A Delete Account that is refused: it says so, removes nothing, and the account opens again with
    // its history, its lock's setting and the public store.
    void expectKeptWhole(const std::map<std::string, std::string>& before) {
        const nlohmann::json keep{{"keep_all_on_failure", true}};
        const auto failed = call(bob, "dangerous.nukeLocalData", keep);
        EXPECT_NE(failed["code"], 0) << "a wipe that could not finish was reported as done";
        EXPECT_FALSE(failed.contains("data") && failed["data"].value("account_removed", false));
        EXPECT_EQ(home(), before) << "the refused wipe changed the account's files";
        EXPECT_EQ(call(bob, "public.kv.get", {{"key", "language"}})["data"], "en");
        ASSERT_TRUE(bob.core->openAccount(support(), cache(), bob.identity));
        EXPECT_EQ(textsFromAlice(), std::vector<std::string>{"keep this"}) << "the history was lost";
        EXPECT_EQ(call(bob, "kv.get", {{"key", "pinHash"}})["data"], "digest") << "the lock was lost";
    }

    std::string received;
};

TEST_F(WipeTest, DeleteAccountRemovesNothingWhereverARemovalIsRefused) {
    const std::vector<std::string> places = touched();
    for (const std::string& needed : {received, support() + "/corvane/accounts/" + bob.id + "/account.db"}) {
        ASSERT_NE(std::find(places.begin(), places.end(), needed), places.end()) << needed;
    }
    for (const std::string& place : places) {
        SCOPED_TRACE(fs::relative(place, bob.dir->path()).string());
        const auto before = home();
        RefusedRemoval refused(place);
        ASSERT_NO_FATAL_FAILURE(expectKeptWhole(before));
    }
    // With nothing in its way the same wipe takes everything.
    EXPECT_EQ(call(bob, "dangerous.nukeLocalData", {{"keep_all_on_failure", true}})["code"], 0);
    for (const std::string& tree : trees()) {
        EXPECT_FALSE(fs::exists(tree)) << tree;
    }
    EXPECT_TRUE(call(bob, "public.kv.get", {{"key", "language"}})["data"].is_null());
}

// The file made immutable in earnest, which no test of access rights sees, even root's.
class ImmutableFile {
public:
    explicit ImmutableFile(const std::string& path) : path_(path) { made_ = setFlag(true); }
    ~ImmutableFile() {
        if (made_) {
            setFlag(false);
        }
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool made() const { return made_; }

private:
    bool setFlag(bool on) const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }
    std::string path_;
    bool made_ = false;
};

TEST_F(WipeTest, DeleteAccountRemovesNothingWhenAReceivedPictureIsImmutable) {
    const ImmutableFile immutable(received);
    if (!immutable.made()) {
        GTEST_SKIP() << "this machine lets no file be made immutable here";
    }
    ASSERT_NO_FATAL_FAILURE(expectKeptWhole(home()));
}

// A removal that fails only after every file was found removable (a disk failing on the way): the
// account has left its place and is not put back half removed; the reply says it is gone, and the
// next wipe takes what was left.
TEST_F(WipeTest, AFailureAfterEveryFileWasFoundRemovableRemovesTheAccountAndSaysSo) {
    {
        RefusedRemoval late("late:" + received);
        const auto failed = call(bob, "dangerous.nukeLocalData", {{"keep_all_on_failure", true}});
        EXPECT_NE(failed["code"], 0);
        EXPECT_TRUE(failed["data"].value("account_removed", false)) << failed.dump();
    }
    EXPECT_FALSE(fs::exists(support() + "/corvane/accounts"));
    EXPECT_FALSE(fs::exists(support() + "/prod/users"));
    EXPECT_FALSE(fs::exists(cache() + "/corvane"));
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(support() + "/prod")) {
        if (e.is_regular_file()) {
            left.push_back(readFile(e.path().string()));
        }
    }
    EXPECT_EQ(left, std::vector<std::string>{"a received picture"});
    EXPECT_TRUE(call(bob, "public.kv.get", {{"key", "language"}})["data"].is_null());

    EXPECT_EQ(call(bob, "dangerous.nukeLocalData", "")["code"], 0);
    EXPECT_TRUE(fs::is_empty(support() + "/prod")) << "what the failed wipe left stayed";
}

// The duress PIN's wipe, refused at one place: everything else goes.
enum class Place { accounts, account, database, users, receivedPicture, cacheFolder, cachedPicture };

class DuressWipe : public WipeTest, public ::testing::WithParamInterface<Place> {
protected:
    std::string pathOf(Place place) const {
        const std::string account = support() + "/corvane/accounts/" + bob.id;
        switch (place) {
            case Place::accounts:
                return support() + "/corvane/accounts";
            case Place::account:
                return account;
            case Place::database:
                return account + "/account.db";
            case Place::users:
                return support() + "/prod/users";
            case Place::receivedPicture:
                return received;
            case Place::cacheFolder:
                return cache() + "/corvane";
            case Place::cachedPicture:
                return cache() + "/corvane/images/seen.png";
        }
        return {};
    }
};

TEST_P(DuressWipe, RemovesAllButWhatIsRefused) {
    const fs::path place = pathOf(GetParam());
    {
        RefusedRemoval refused(place.string());
        EXPECT_NE(call(bob, "dangerous.nukeLocalData", "")["code"], 0) << "a wipe that left files said done";
    }
    EXPECT_TRUE(fs::exists(place));
    // What stays: the refused place, the folders on the way to it, and what it holds itself.
    for (const std::string& left : touched()) {
        const fs::path at(left);
        const bool onTheWay = place.string().starts_with(left + "/");
        EXPECT_TRUE(at == place || onTheWay || at.parent_path() == place) << "left: " << left;
    }
    EXPECT_TRUE(call(bob, "public.kv.get", {{"key", "language"}})["data"].is_null());
}

std::string nameOf(const ::testing::TestParamInfo<Place>& info) {
    constexpr const char* kNames[] = {"Accounts",        "Account",     "Database",     "Users",
                                      "ReceivedPicture", "CacheFolder", "CachedPicture"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(OnePlaceRefused, DuressWipe,
                         ::testing::Values(Place::accounts, Place::account, Place::database, Place::users,
                                           Place::receivedPicture, Place::cacheFolder, Place::cachedPicture),
                         nameOf);

}  // namespace
