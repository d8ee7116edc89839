/*
 * Tests encrypted account backups, restoring them, the recovery-phrase methods and local-data
 * wipes, using two befriended peers from the messaging fixture. Most tests build an archive of
 * Bob's account with writeAccountBackup and restore it with restoreAccountFiles into a fresh
 * support folder. A new core then opens that folder so the test can read back messages, files or
 * key-value entries. Helpers snapshot folder trees and look for '.restore-' or '.backup-' entries,
 * to show that a refused restore changes nothing and leaves nothing behind. Other tests alter
 * archives byte by byte or build them entry by entry to check refusals, and drive
 * dangerous.nukeLocalData to check which folders and stored values survive a wipe.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <thread>

#include "backup/account_backup.h"
#include "backup/archive_format.h"
#include "files_below.h"
#include "held_pictures.h"
#include "messaging_fixture.h"
#include "obeying_file_permissions.h"
#include "store/database.h"
#include "system/account.h"

using namespace corvane::core;
using corvane::core::testing::EventClient;
using corvane::core::testing::MessagingFixture;
using corvane::core::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Returns the identity JSON's "mnemonic" field. parse throws on text that is not JSON, and get
// throws when the field is not a string.
std::string phraseOf(const std::string& identityJson) {
    return nlohmann::json::parse(identityJson)["mnemonic"].get<std::string>();
}

std::vector<uint8_t> bytesOf(const std::string& path) {
    // A file that cannot be opened gives an empty vector, because the two stream iterators then
    // compare equal at once.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // trunc matters because one path is rewritten with each tampered variant, and a shorter
    // variant must not keep the tail of a longer one written before it.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every file below a folder with its bytes, to prove a refused restore changed nothing.
std::map<std::string, std::vector<uint8_t>> treeOf(const std::string& dir) {
    // Keys are paths relative to `dir`, so two trees are equal exactly when the same files sit at
    // the same relative places with the same bytes.
    std::map<std::string, std::vector<uint8_t>> tree;
    std::error_code ec;
    // The error-code overloads make a missing or unreadable folder end the walk instead of
    // throwing, so a missing folder gives an empty map.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Only regular files are recorded, so an added or removed empty folder does not change the
        // result.
        if (it->is_regular_file()) {
            tree[fs::relative(it->path(), dir).string()] = bytesOf(it->path().string());
        }
    }
    return tree;
}

// Looks only at the direct children of the accounts folder. A missing folder gives false because
// the iterator is built with an error code.
bool hasLeftovers(const std::string& accountsDir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(accountsDir, ec)) {
        const auto name = e.path().filename().string();
        // rfind with position 0 matches only at the start, so this is a prefix test for the
        // staging names.
        if (name.rfind(".restore-", 0) == 0 || name.rfind(".backup-", 0) == 0) {
            return true;
        }
    }
    return false;
}

std::string fileRelative(const std::string& id, const std::string& ext) {
    // Builds a two-level sharded path from the id's first four characters: for 32 'a' characters
    // and ".bin" it gives "aa/aa/" followed by the id and ".bin".
    return id.substr(0, 2) + "/" + id.substr(2, 2) + "/" + id + ext;
}

// Waits (20 s at most) until `done` holds.
bool eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls `done` every 2 ms. It returns true as soon as `done` holds, and false once the
    // deadline has passed with `done` still false.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Fixture in which Alice and Bob are friends before every test, with helpers to write backups,
// restore them and read a restored account back.
class BackupTest : public MessagingFixture {
protected:
    void SetUp() override {
        MessagingFixture::SetUp();
        befriend(alice, bob);
    }

    // Returns the account the peer's core has open at that moment. One wipe test compares it with
    // nullptr to see when the wipe has closed the account.
    std::shared_ptr<Account> accountOf(Peer& p) { return p.core->context().account(); }

    void sendText(Peer& from, Peer& to, const std::string& text) {
        auto reply = call(from, "net.sendPlainTextChat",
                          {{"chat_id", to.id}, {"chat_type", "P"}, {"text", text}, {"content_type", "text"}});
        ASSERT_EQ(reply["code"], 0) << reply["message"];
        // Moves the fixture clock 1 ms forward after each send, so consecutive messages get
        // different clock times.
        clock->advanceMs(1);
    }

    // A chat file of `p`, placed where the client looks for it.
    std::string putChatFile(Peer& p, const std::string& id, const std::string& bytes) {
        // The parent folders are created first because ofstream does not create directories. The
        // path is returned so callers can check the file itself later.
        const auto path = localPath(p, id, ".bin");
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    BackupOptions options(Peer& p, const std::string& out) {
        // restoreInto repeats this password and getBackupHint later returns this hint. The phrase
        // is the peer's own, and the small Argon cost values keep each key derivation quick in
        // tests.
        BackupOptions o;
        o.outputPath = out;
        o.password = "correct horse";
        o.hint = "the horse";
        o.phrase = phraseOf(p.identity);
        o.argonOps = 1;
        o.argonMem = 8192;
        return o;
    }

    std::string backupOf(Peer& p, const std::string& name, bool attachments = true) {
        // The archive goes to a named path under the fixture's files folder. Calling again with
        // the same name overwrites it.
        const auto out = files.sub(name);
        auto o = options(p, out);
        o.includeAttachments = attachments;
        writeAccountBackup(*accountOf(p), o);
        return out;
    }

    RestoreOptions restoreInto(const std::string& support, const std::string& archive, const Peer& p) {
        // Uses the peer's phrase and the same password as options(). Callers change single fields
        // of the result to build failing variants.
        return {phraseOf(p.identity), "correct horse", archive, support};
    }

    // The messages an account opened from `support` shows in its chat with `peer`.
    std::vector<std::string> textsAt(const std::string& support, const std::string& identity,
                                     const std::string& peer) {
        // A separate core opens the restored folder with its own "-cache" folder, so the peer's
        // running core is not involved.
        auto core = makeCore();
        core->initPublic(support);
        EXPECT_TRUE(core->openAccount(support, support + "-cache", identity));
        const auto reply =
            core->call({"storage.getMessages", nlohmann::json{{"chat_id", peer}, {"limit", 50}}.dump(), {}});
        // Content without a "text" field adds an empty string. Sorting makes the comparison
        // independent of the order getMessages returns.
        std::vector<std::string> texts;
        for (const auto& m : reply.data) {
            texts.push_back(nlohmann::json::parse(m["content"].get<std::string>()).value("text", ""));
        }
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    // One raw entry to place in a crafted archive, such as a path that tries to leave its folder.
    struct CraftedEntry {
        EntryKind kind;
        std::string path;
        std::string bytes;
    };
    // An archive for `userId` sealed with `phrase` and the password "pw", holding exactly `entries`.
    std::string craftedArchive(const std::string& phrase, const std::string& userId,
                               const std::vector<CraftedEntry>& entries) {
        // The file name is fixed, so each call replaces the archive of the previous call.
        const auto archive = files.sub("crafted.cva");
        ArchiveHeader h;
        h.ops = 1;
        h.mem = 8192;
        // A fresh random salt is used for each archive. The key below is derived from it together
        // with the costs just set.
        randombytes_buf(h.salt.data(), h.salt.size());
        // This is the same derivation a restore with the phrase and "pw" must repeat, so the
        // archive opens and only its entries decide the outcome.
        const auto key = archiveKey(h, "pw", phrase);
        const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ArchiveWriter w(fd, h, key);
        w.writeManifest({userId, 0, true});
        for (const auto& e : entries) {
            size_t at = 0;
            // The writer pulls the declared number of bytes through the callback in pieces of n
            // bytes. `at` tracks how far into e.bytes the copy has got.
            w.writeEntry(e.kind, e.path, e.bytes.size(), [&](uint8_t* out, size_t n) {
                std::memcpy(out, e.bytes.data() + at, n);
                at += n;
            });
        }
        // finish is called before the descriptor is closed, so everything it writes still reaches
        // the file.
        w.finish();
        ::close(fd);
        return archive;
    }

    // Gives 0 for a successful restore and the MethodError code otherwise. Any other exception
    // escapes and fails the test.
    int restoreCode(const RestoreOptions& o, const std::string& userId) {
        try {
            restoreAccountFiles(o, userId);
            return 0;
        } catch (const MethodError& e) {
            return e.code();
        }
    }
};

}  // namespace

TEST_F(BackupTest, AnAccountComesBackWithItsHistoryAndFilesOrWithoutThem) {
    sendText(bob, alice, "one");
    sendText(bob, alice, "two");
    // The three ids start with different characters ("aa", "bb", "dd"), so their files land in
    // different shard folders.
    const std::string id(32, 'a');
    const std::string bigId = std::string(31, 'b') + "c";
    const std::string emptyId = std::string(31, 'd') + "e";
    putChatFile(bob, id, "file bytes");
    putChatFile(bob, emptyId, "");
    // A file one byte longer than a chunk makes its entry cross a chunk boundary.
    putChatFile(bob, bigId, std::string(ArchiveWriter::kChunkBytes + 1, 'x'));  // one chunk and one byte
    struct Case {
        const char* name;
        bool attachments;
    };
    // The same account is backed up twice, with and without attachments, and each archive is
    // restored into its own fresh folder.
    for (const Case c : {Case{"with attachments", true}, Case{"messages only", false}}) {
        SCOPED_TRACE(c.name);
        const auto archive = backupOf(bob, std::string(c.name) + ".cva", c.attachments);
        struct stat st {};
        ASSERT_EQ(::stat(archive.c_str(), &st), 0);
        // Only the owner may read or write the finished archive.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The archive is written under its own name plus ".part", and that partial name must be
        // gone once the backup succeeds.
        EXPECT_FALSE(fs::exists(archive + ".part"));
        // The parent of Bob's data folder is the accounts folder, where any staging leftover of
        // the backup would sit.
        EXPECT_FALSE(hasLeftovers(fs::path(accountOf(bob)->dataDir()).parent_path().string()));

        TempDir fresh;
        const auto support = fresh.sub("support");
        EXPECT_EQ(restoreCode(restoreInto(support, archive, bob), bob.id), 0);
        EXPECT_EQ(textsAt(support, bob.identity, alice.id), (std::vector<std::string>{"one", "two"}));
        // Restored chat files live under prod/users/<id>/files in the sharded layout that
        // fileRelative builds.
        const auto restoredFiles = support + "/prod/users/" + bob.id + "/files/";
        // The file exists after the restore exactly when the archive included attachments.
        EXPECT_EQ(fs::exists(restoredFiles + fileRelative(id, ".bin")), c.attachments);
        if (c.attachments) {
            EXPECT_EQ(readFile(restoredFiles + fileRelative(id, ".bin")), "file bytes");
            // An empty file is restored as a zero-byte file rather than left out.
            EXPECT_EQ(fs::file_size(restoredFiles + fileRelative(emptyId, ".bin")), 0u);
            EXPECT_EQ(fs::file_size(restoredFiles + fileRelative(bigId, ".bin")),
                      ArchiveWriter::kChunkBytes + 1);
        }
        EXPECT_FALSE(hasLeftovers(support + "/corvane/accounts"));
    }
}

TEST_F(BackupTest, AnEmptyAccountRoundTrips) {
    // Alice has sent and received nothing, so this archive holds an account with no messages.
    const auto archive = backupOf(alice, "empty.cva");
    TempDir fresh;
    EXPECT_EQ(restoreCode(restoreInto(fresh.sub("support"), archive, alice), alice.id), 0);
    // The restore succeeds and the chat with Bob is empty rather than missing or failing.
    EXPECT_TRUE(textsAt(fresh.sub("support"), alice.identity, bob.id).empty());
}

TEST_F(BackupTest, BurnMessagesAndLockKeysNeverTravel) {
    sendText(bob, alice, "kept");
    sendText(bob, alice, "secret");
    // These lock-related keys are set so the test can show afterwards that none of them reaches
    // the restored account.
    for (const char* key : {"pinHash", "duressPin", "biometricEnabled", "lastUnlockTimeMs"}) {
        ASSERT_EQ(call(bob, "kv.set", {{"key", key}, {"value", "x"}, {"ttl_seconds", 0}})["code"], 0);
    }
    // This thumbnail key names a file path on the backed-up device, and it must not be restored
    // either.
    ASSERT_EQ(call(bob, "kv.set",
                   {{"key", "thumbnailOfVideo:/home/bob/a.mp4"},
                    {"value", "/tmp/t.jpg"},
                    {"ttl_seconds", 0}})["code"],
              0);
    // An ordinary setting stored the same way, which must survive, as the contrast to the keys
    // above.
    ASSERT_EQ(call(bob, "kv.set", {{"key", "muted_conv:x"}, {"value", true}, {"ttl_seconds", 0}})["code"], 0);
    const std::string burnFile(32, 'f');
    putChatFile(bob, burnFile, "burn picture");
    {
        auto& db = accountOf(bob)->database();
        // Gives the "secret" message a burn_ttl of 30 and links it to the asset id made of 32 'f'
        // characters, the same id as burnFile.
        db.exec(
            "UPDATE messages SET content = json_set(content, '$.burn_ttl', 30),"
            " asset_file_id = 'ffffffffffffffffffffffffffffffff' WHERE content LIKE '%secret%'");
    }
    const auto archive = backupOf(bob, "burn.cva");
    TempDir fresh;
    const auto support = fresh.sub("support");
    ASSERT_EQ(restoreCode(restoreInto(support, archive, bob), bob.id), 0);
    // Only the message without a burn time comes back.
    EXPECT_EQ(textsAt(support, bob.identity, alice.id), std::vector<std::string>{"kept"});
    // The file linked to the burn message is left out of the archive as well.
    EXPECT_FALSE(fs::exists(support + "/prod/users/" + bob.id + "/files/" + fileRelative(burnFile, ".bin")));

    auto core = makeCore();
    core->initPublic(support);
    ASSERT_TRUE(core->openAccount(support, support + "-cache", bob.identity));
    // Each lock key and the thumbnail key reads back as null in the restored account.
    for (const char* key : {"pinHash", "duressPin", "biometricEnabled", "lastUnlockTimeMs",
                            "thumbnailOfVideo:/home/bob/a.mp4"}) {
        EXPECT_TRUE(core->call({"kv.get", nlohmann::json{{"key", key}}.dump(), {}}).data.is_null()) << key;
    }
    // muted_conv:x keeps its value true, so key-value entries in general do travel.
    EXPECT_EQ(core->call({"kv.get", R"({"key":"muted_conv:x"})", {}}).data, true);
}

TEST_F(BackupTest, AWrongPasswordOrAnotherAccountsPhraseChangesNothing) {
    sendText(bob, alice, "original");
    const auto archive = backupOf(bob, "bob.cva");
    TempDir target;
    const auto support = target.sub("support");
    // The target already holds a version of Bob's account: it must stay byte for byte.
    ASSERT_EQ(restoreCode(restoreInto(support, archive, bob), bob.id), 0);
    // Snapshot of every file and its bytes, taken after a good restore, to compare against after
    // the refused ones.
    const auto before = treeOf(support);

    auto wrongPassword = restoreInto(support, archive, bob);
    wrongPassword.password = "wrong";
    // A wrong password yields kCodeWrongSecret.
    EXPECT_EQ(restoreCode(wrongPassword, bob.id), kCodeWrongSecret);

    auto alicesPhrase = restoreInto(support, archive, alice);
    // The same archive, restored with Alice's phrase under Alice's id, gives the same code as a
    // wrong password.
    EXPECT_EQ(restoreCode(alicesPhrase, alice.id), kCodeWrongSecret);

    // Neither refused restore touched the earlier restored copy, and no staging folder was left
    // behind.
    EXPECT_EQ(treeOf(support), before);
    EXPECT_FALSE(hasLeftovers(support + "/corvane/accounts"));
}

TEST_F(BackupTest, ABackupRefusesWhatCouldNeverBeRestored) {
    const auto out = files.sub("refused.cva");
    struct Case {
        const char* name;
        std::function<void(BackupOptions&)> change;
        int code;
    };
    // Each case changes one option of an otherwise valid backup and names the error code the
    // backup must fail with.
    const std::vector<Case> cases = {
        {"another account's phrase", [&](BackupOptions& o) { o.phrase = phraseOf(alice.identity); },
         kCodePhraseMismatch},
        {"not a phrase", [](BackupOptions& o) { o.phrase = "one two three"; }, kCodePhraseMismatch},
        {"empty password", [](BackupOptions& o) { o.password.clear(); }, kCodeBadRequest},
        {"257-byte hint", [](BackupOptions& o) { o.hint = std::string(257, 'h'); }, kCodeBadRequest},
        {"past its deadline", [](BackupOptions& o) { o.deadline = std::chrono::steady_clock::now(); },
         kCodeBackupStopped},
        {"wiped meanwhile", [](BackupOptions& o) { o.cancelled = [] { return true; }; }, kCodeBackupStopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh valid options, so only its own change is tested.
        auto o = options(bob, out);
        c.change(o);
        // code stays 0 when no exception is thrown, so a backup that wrongly succeeds fails the
        // check below.
        int code = 0;
        try {
            writeAccountBackup(*accountOf(bob), o);
        } catch (const MethodError& e) {
            code = e.code();
        }
        EXPECT_EQ(code, c.code);
        // A refused backup leaves neither the archive nor its ".part" file.
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(out + ".part"));
    }
    // A 256-byte hint is the most there is room for, and fine.
    auto o = options(bob, out);
    o.hint = std::string(256, 'h');
    // A 256-byte hint is accepted where 257 bytes were refused.
    EXPECT_NO_THROW(writeAccountBackup(*accountOf(bob), o));
}

TEST_F(BackupTest, EveryChangedOrCutArchiveIsRefusedAndLeavesNothing) {
    // A file 100 bytes longer than a chunk gives the archive at least a second chunk after the
    // first.
    putChatFile(bob, std::string(32, 'a'), std::string(ArchiveWriter::kChunkBytes + 100, 'y'));
    const auto archive = backupOf(bob, "good.cva");
    const auto good = bytesOf(archive);
    std::vector<uint8_t> rawHeader;
    {
        size_t at = 0;
        // Parsing the good archive's header through this callback records its raw bytes in
        // rawHeader, which gives the header's length.
        ArchiveHeader::parse(
            [&](uint8_t* out, size_t n) {
                std::memcpy(out, good.data() + at, n);
                at += n;
            },
            &rawHeader);
    }
    const size_t headerSize = rawHeader.size();
    // Reads the first chunk's 4-byte little-endian length that follows the header. For example,
    // the bytes 10 00 01 00 give 0x00010010, which is 65552. The top byte is cast to uint32_t
    // because a uint8_t would be promoted to int, and shifting a byte of 0x80 or more left by 24
    // would overflow int.
    const uint32_t firstChunk = good[headerSize] | good[headerSize + 1] << 8 | good[headerSize + 2] << 16 |
                                static_cast<uint32_t>(good[headerSize + 3]) << 24;
    // The second chunk starts after the header, the first chunk's 4-byte length and that chunk's
    // bytes.
    const size_t secondChunk = headerSize + 4 + firstChunk;

    std::vector<std::pair<std::string, std::vector<uint8_t>>> variants;
    // Flips the low bit of every header byte in turn. Each single change must be refused on its
    // own.
    for (size_t i = 0; i < headerSize; ++i) {  // each header byte
        auto v = good;
        v[i] ^= 0x01;
        variants.emplace_back("header byte " + std::to_string(i), v);
    }
    // Flips the high bit of one byte inside the first chunk, inside the second chunk and near the
    // end of the file.
    for (size_t at : {headerSize + 10, secondChunk + 10, good.size() - 5}) {  // inside each chunk
        auto v = good;
        v[at] ^= 0x80;
        variants.emplace_back("chunk byte " + std::to_string(at), v);
    }
    // Cut points: empty, inside the header, just before and just after it, inside the first length
    // prefix, inside the first chunk, at the second chunk's start, inside its length prefix, and
    // one byte short of the end.
    for (size_t cut : {size_t{0}, size_t{5}, headerSize - 1, headerSize, headerSize + 2, headerSize + 4 + 100,
                       secondChunk, secondChunk + 3, good.size() - 1}) {
        variants.emplace_back("cut at " + std::to_string(cut),
                              std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
    }
    {
        auto v = good;
        // Extra bytes after a complete archive must be refused too, not ignored.
        v.push_back(0);
        variants.emplace_back("a trailing byte", v);
    }
    {
        // Without the final chunk: the archive simply stops after a whole chunk.
        variants.emplace_back(
            "no final tag",
            std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(secondChunk)));
    }
    TempDir target;
    const auto support = target.sub("support");
    const auto tampered = files.sub("tampered.cva");
    // Every variant is written over the same file and restored into the same support folder. That
    // folder must still hold no account afterwards, so one refusal cannot hide another's
    // leftovers.
    for (const auto& [name, bytes] : variants) {
        SCOPED_TRACE(name);
        writeBytes(tampered, bytes);
        // Any non-zero code counts, since these faults may be reported in different ways.
        EXPECT_NE(restoreCode(restoreInto(support, tampered, bob), bob.id), 0);
        EXPECT_FALSE(fs::exists(support + "/corvane/accounts/" + bob.id));
        EXPECT_FALSE(hasLeftovers(support + "/corvane/accounts"));
    }
}

TEST_F(BackupTest, HeadersOverTheCapsAreRefusedBeforeAnyWork) {
    // Serializes a header that starts from valid small costs and then applies one change.
    auto headerWith = [](const std::function<void(ArchiveHeader&)>& change) {
        ArchiveHeader h;
        h.ops = 1;
        h.mem = 8192;
        change(h);
        return h.serialize();
    };
    // Feeds the bytes to parse and returns the ArchiveError's fault as an int. Running out of
    // bytes counts as damaged, and -1 means the header was accepted.
    auto faultOf = [](std::vector<uint8_t> bytes) {
        size_t at = 0;
        try {
            ArchiveHeader::parse([&](uint8_t* out, size_t n) {
                if (at + n > bytes.size()) {
                    throw ArchiveError(ArchiveFault::damaged, "short");
                }
                std::memcpy(out, bytes.data() + at, n);
                at += n;
            });
        } catch (const ArchiveError& e) {
            return static_cast<int>(e.fault());
        }
        return -1;
    };
    const int unsupported = static_cast<int>(ArchiveFault::unsupported);
    // Operation and memory costs above what a header may ask for are rejected as unsupported
    // during parsing, before any key is derived.
    EXPECT_EQ(faultOf(headerWith([](ArchiveHeader& h) { h.ops = 11; })), unsupported);
    // (1u << 30) + 1 is 1073741825, one more than 2 to the power of 30.
    EXPECT_EQ(faultOf(headerWith([](ArchiveHeader& h) { h.mem = (1u << 30) + 1; })), unsupported);
    // For the older layout with PBKDF2, an iteration count of 10,000,001 is refused.
    EXPECT_EQ(faultOf(headerWith([](ArchiveHeader& h) {
                  h.layout = ArchiveHeader::kLayoutOlx;
                  h.kdf = ArchiveHeader::kKdfPbkdf2;
                  h.ops = 10'000'001;
              })),
              unsupported);
    // 99,999 iterations are refused too, so that combination has a lower limit as well as an upper
    // one.
    EXPECT_EQ(faultOf(headerWith([](ArchiveHeader& h) {
                  h.layout = ArchiveHeader::kLayoutOlx;
                  h.kdf = ArchiveHeader::kKdfPbkdf2;
                  h.ops = 99'999;
              })),
              unsupported);
    // An unknown layout number is unsupported, not damaged.
    EXPECT_EQ(faultOf(headerWith([](ArchiveHeader& h) { h.layout = 2; })), unsupported);
    // A hint length of 257 in the bytes.
    auto longHint = headerWith([](ArchiveHeader&) {});
    // The test writes the hint length at offset 6 + 2 + 8 + 16 = 32 as two bytes. Setting both to
    // 1 gives the little-endian length 1 + 1 * 256 = 257.
    const size_t hintAt = 6 + 2 + 8 + 16;
    longHint[hintAt] = 1;
    longHint[hintAt + 1] = 1;
    // A hint too long to be valid counts as damage rather than as an unsupported format.
    EXPECT_EQ(faultOf(longHint), static_cast<int>(ArchiveFault::damaged));
    // The unchanged header parses, which shows that the refusals above come from the changes
    // themselves.
    EXPECT_EQ(faultOf(headerWith([](ArchiveHeader&) {})), -1);
}

TEST_F(BackupTest, EntriesThatWouldLeaveTheirFolderAreRefused) {
    const std::string phrase = phraseOf(bob.identity);
    // Paths tried: a parent climb, an absolute path, a climb through a shard folder, and a file
    // under the wrong shard for its id ("bb" where the id begins "aa").
    for (const std::string& path : std::vector<std::string>{"../x", "/etc/passwd", "aa/aa/../../../x",
                                                            "aa/bb/" + std::string(32, 'a') + ".bin"}) {
        SCOPED_TRACE(path);
        // Each archive holds only this one file entry, sealed for Bob with the "pw" password that
        // craftedArchive uses.
        const auto archive = craftedArchive(phrase, bob.id, {{EntryKind::file, path, "zzz"}});
        TempDir target;
        const auto support = target.sub("support");
        RestoreOptions o{phrase, "pw", archive, support};
        EXPECT_EQ(restoreCode(o, bob.id), kCodeArchiveDamaged);
        // Nothing named "x" may appear beside the support folder, where the climbing paths would
        // lead.
        EXPECT_FALSE(fs::exists(target.sub("x")));
        EXPECT_FALSE(hasLeftovers(support + "/corvane/accounts"));
    }
}

// Beside a genuine database, so that nothing else refuses the archive: a file entry whose path climbs
// out of the staging folder far enough to land in the folder the account is restored into.
TEST_F(BackupTest, AFileEntryThatClimbsOutIsRefusedBesideAGenuineDatabase) {
    const std::string phrase = phraseOf(bob.identity);
    // The checkpoint makes account.db on disk hold the current data before its raw bytes are
    // copied into the crafted archive.
    accountOf(bob)->database().checkpoint();
    std::string database;
    {
        std::ifstream in(accountOf(bob)->dataDir() + "/account.db", std::ios::binary);
        database.assign(std::istreambuf_iterator<char>(in), {});
    }
    // An empty copy would make the archive fail for another reason and hide what this test is
    // about.
    ASSERT_FALSE(database.empty());
    // From <support>/corvane/accounts/.restore-*/files up to the folder that holds <support>.
    for (const std::string& path :
         std::vector<std::string>{"../../../../../escaped", "aa/../../../../../../escaped"}) {
        SCOPED_TRACE(path);
        const auto archive = craftedArchive(
            phrase, bob.id, {{EntryKind::database, "account.db", database}, {EntryKind::file, path, "zzz"}});
        TempDir target;
        const auto support = target.sub("support");
        RestoreOptions o{phrase, "pw", archive, support};
        EXPECT_EQ(restoreCode(o, bob.id), kCodeArchiveDamaged);
        // "escaped" beside the support folder is where both paths would land if they were
        // followed.
        EXPECT_FALSE(fs::exists(target.sub("escaped"))) << "an entry was written outside the target";
        EXPECT_FALSE(hasLeftovers(support + "/corvane/accounts"));
    }
}

TEST_F(BackupTest, AnArchiveOfTheOlderLayoutRestores) {
    sendText(bob, alice, "from the older format");
    const auto out = files.sub("old.olx");
    auto o = options(bob, out);
    // The same writer produces the older layout, and restoreAccountFiles must read it without
    // being told which layout it is.
    o.olderLayout = true;
    writeAccountBackup(*accountOf(bob), o);
    TempDir fresh;
    const auto support = fresh.sub("support");
    ASSERT_EQ(restoreCode(restoreInto(support, out, bob), bob.id), 0);
    EXPECT_EQ(textsAt(support, bob.identity, alice.id), std::vector<std::string>{"from the older format"});
}

TEST_F(BackupTest, TheMethodsKeepTheirRules) {
    // A restore with an account open is refused.
    const auto archive = backupOf(bob, "m.cva");
    // Bob's account is still open in this core, so the restore must not go ahead.
    const auto restore = call(bob, "public.restoreAccount",
                              {{"mnemonic", phraseOf(bob.identity)},
                               {"password", "correct horse"},
                               {"backup_file", archive},
                               {"app_support_dir", bob.dir->sub("support")},
                               {"app_cache_dir", bob.dir->sub("cache")},
                               {"is_debug", false}});
    EXPECT_NE(restore["code"], 0);

    // The hint can be read without any secret, and it matches the one options() set.
    EXPECT_EQ(call(bob, "public.getBackupHint", {{"file_path", archive}})["data"]["hint"], "the horse");
    // A missing file gives kCodeFailed.
    EXPECT_EQ(call(bob, "public.getBackupHint", {{"file_path", files.sub("missing")}})["code"], kCodeFailed);

    EXPECT_EQ(call(bob, "storage.getMnemonic", "")["data"]["mnemonic"], phraseOf(bob.identity));
    EXPECT_EQ(
        call(bob, "storage.verifyMnemonic", {{"mnemonic", "  " + phraseOf(bob.identity) + "\n"}})["code"], 0);
    EXPECT_EQ(call(bob, "storage.verifyMnemonic", {{"mnemonic", phraseOf(alice.identity)}})["code"],
              kCodePhraseMismatch);

    // The size estimate with attachments is positive and never smaller than the estimate without
    // them.
    const auto size = call(bob, "storage.backupSize", "")["data"];
    EXPECT_GT(size["total_bytes"].get<int64_t>(), 0);
    EXPECT_GE(size["total_bytes"].get<int64_t>(), size["no_attach_bytes"].get<int64_t>());

    // clearMnemonic returns the identity JSON with an empty mnemonic field. The test keeps it to
    // restart Bob with it below.
    const auto cleared = call(bob, "storage.clearMnemonic", "");
    ASSERT_EQ(cleared["code"], 0);
    const auto phraseless = cleared["data"]["identity_json"].get<std::string>();
    EXPECT_EQ(nlohmann::json::parse(phraseless)["mnemonic"], "");
    EXPECT_EQ(call(bob, "storage.getMnemonic", "")["data"]["mnemonic"], "");
    // The phrase is still judged by the keys it makes.
    EXPECT_EQ(call(bob, "storage.verifyMnemonic", {{"mnemonic", phraseOf(bob.identity)}})["code"], 0);
    // And the phrase-less identity opens the same account.
    stop(bob);
    // Bob restarts from the phrase-less identity, and the account opens with its phrase still
    // empty.
    bob.identity = phraseless;
    start(bob, "Bob");
    EXPECT_EQ(call(bob, "storage.getMnemonic", "")["data"]["mnemonic"], "");
}

TEST_F(BackupTest, AWipeRemovesEveryAccountFileAndThePublicStore) {
    putChatFile(bob, std::string(32, 'a'), "a file");
    ASSERT_EQ(call(bob, "public.kv.set", {{"key", "language"}, {"value", "en"}, {"ttl_seconds", 0}})["code"],
              0);
    // The cache's corvane/images folder is created so that its removal by the wipe can be checked.
    fs::create_directories(bob.dir->sub("cache") + "/corvane/images");
    // A link inside the account folder must not lead the wipe elsewhere.
    TempDir outside;
    std::ofstream(outside.sub("keep.txt")) << "keep";
    // A directory link inside the account folder points at `outside`. The wipe removes the link,
    // but keep.txt behind it must survive.
    fs::create_directory_symlink(outside.path(), accountOf(bob)->dataDir() + "/link");

    const auto support = bob.dir->sub("support");
    EXPECT_EQ(call(bob, "dangerous.nukeLocalData", "")["code"], 0);
    // The wipe reports that it is done through a signed_out authStateChanged event, and the test
    // waits for it.
    EXPECT_TRUE(bob.client
                    ->waitFor([](const EventClient::Event& e) {
                        return e.name == "authStateChanged" && e.payload == "signed_out";
                    })
                    .has_value());
    EXPECT_FALSE(fs::exists(support + "/corvane/accounts"));
    EXPECT_FALSE(fs::exists(support + "/prod/users"));
    EXPECT_FALSE(fs::exists(bob.dir->sub("cache") + "/corvane"));
    // Only corvane is removed from the cache; the cache folder itself stays.
    EXPECT_TRUE(fs::exists(bob.dir->sub("cache")));
    EXPECT_TRUE(fs::exists(outside.sub("keep.txt")));
    EXPECT_NE(call(bob, "storage.getMnemonic", "")["code"], 0);  // no account any more
    // The public store's language setting is gone as well.
    EXPECT_TRUE(call(bob, "public.kv.get", {{"key", "language"}})["data"].is_null());
}

// A wipe that cannot remove everything says so, removes all it can, and a later try takes the rest.
TEST_F(BackupTest, AWipeThatLeavesFilesBehindFailsAndALaterTryFinishesIt) {
    putChatFile(bob, std::string(32, 'b'), "a file");
    fs::create_directories(bob.dir->sub("cache") + "/corvane/images");
    const std::string account = accountOf(bob)->dataDir();
    const std::string stuck = account + "/stuck";
    fs::create_directories(stuck);
    std::ofstream(stuck + "/held.txt") << "held";
    // With only read and execute rights, nothing inside "stuck" can be removed, so held.txt must
    // stay.
    fs::permissions(stuck, fs::perms::owner_read | fs::perms::owner_exec);
    const auto support = bob.dir->sub("support");
    nlohmann::json failed;
    {
        // The wipe runs only while `obeying` is in scope, and its ok() must hold first.
        ObeyingFilePermissions obeying;
        ASSERT_TRUE(obeying.ok());
        failed = call(bob, "dangerous.nukeLocalData", "");
    }
    // Full rights are given back before the checks, so the folder can be deleted afterwards
    // whatever the wipe left.
    fs::permissions(stuck, fs::perms::owner_all);
    EXPECT_NE(failed["code"], 0) << "a wipe that left files behind was reported as done";
    EXPECT_FALSE(failed["message"].get<std::string>().empty());
    EXPECT_TRUE(fs::exists(stuck + "/held.txt"));
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(account)) {
        left.push_back(fs::relative(e.path(), account).string());
    }
    // Only the stuck folder and its file remain, which shows the wipe kept removing the rest after
    // the failure.
    EXPECT_EQ(left, (std::vector<std::string>{"stuck", "stuck/held.txt"})) << "the wipe stopped early";
    EXPECT_FALSE(fs::exists(support + "/prod/users"));
    EXPECT_FALSE(fs::exists(bob.dir->sub("cache") + "/corvane"));

    // With the rights restored, a second wipe removes what was left and reports success.
    EXPECT_EQ(call(bob, "dangerous.nukeLocalData", "")["code"], 0);
    EXPECT_FALSE(fs::exists(support + "/corvane/accounts"));
}

// A picture asked for while a wipe runs (a screen of the account on its way out) arrives after the
// wipe has emptied the public store; one asked for after it, before an account opens again, too, and
// so does a voice file. None is recorded or kept: nothing of the wiped account comes back. Once an
// account opens, pictures are kept again.
TEST_F(BackupTest, WhatIsAskedForDuringOrAfterAWipeIsNeitherKeptNorRecorded) {
    TempDir elsewhere;  // where a download with no account open would keep its file
    const char* savedCache = std::getenv("XDG_CACHE_HOME");
    // The old XDG_CACHE_HOME is saved so it can be put back at the end. The variable then points
    // at `elsewhere`, where a download with no account open would keep its file.
    const std::string restoreCache = savedCache ? savedCache : "";
    ::setenv("XDG_CACHE_HOME", elsewhere.path().c_str(), 1);
    HeldPictures server;
    const auto download = [&](const std::string& path) {
        // Each download runs on its own thread and calls Bob's core. HeldPictures lets the test
        // choose when each picture is answered.
        return std::async(std::launch::async, [&, url = server.url(path)] {
            return call(bob, "public.downloadAndKVStorePreview", url);
        });
    };
    // Under way when the wipe begins: the wipe waits for it, and removes what it kept.
    auto before = download("/before.png");
    // The first download has reached the server and is held there when the wipe starts.
    ASSERT_TRUE(eventually([&] { return server.hits("/before.png") == 1; }));
    auto wipe = std::async(std::launch::async, [&] { return call(bob, "dangerous.nukeLocalData", ""); });
    // The account has been closed by the wipe, while the first download is still being held.
    ASSERT_TRUE(eventually([&] { return accountOf(bob) == nullptr; }));
    auto during = download("/during.png");
    // The second download either reaches the server or has already returned, so the test cannot
    // hang waiting for it.
    ASSERT_TRUE(eventually([&] {
        return server.hits("/during.png") == 1 ||
               during.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    server.release("/before.png");
    // Only the wipe's outcome is checked; this call may fail or succeed and have its picture
    // removed.
    before.get();  // refused or removed: which one does not matter
    ASSERT_EQ(wipe.get()["code"], 0);
    server.release("/during.png");
    EXPECT_NE(during.get()["code"], 0);
    server.release("/after.png");
    // With no account open, a later download is refused.
    EXPECT_NE(download("/after.png").get()["code"], 0);
    const std::string voice = bob.dir->sub("cache") + "/corvane/voice.wav";
    // Audio work that would write into the cache is refused with kCodeNoAccount.
    EXPECT_EQ(call(bob, "public.audio.pitchShift",
                   {{"input_path", bob.dir->sub("in.wav")}, {"factor", 1.5}, {"output_path", voice}})["code"],
              kCodeNoAccount);

    auto& records = *bob.core->context().publicStore();
    for (const char* path : {"/before.png", "/during.png", "/after.png"}) {
        // No preview path is recorded for any of the three pictures.
        EXPECT_FALSE(records.get("previewImagePath:" + server.url(path))) << path;
    }
    EXPECT_EQ(filesBelow(elsewhere.path()), std::set<std::string>());
    EXPECT_FALSE(fs::exists(bob.dir->sub("cache") + "/corvane"));

    // Once the account is open again, downloads are both kept and recorded.
    ASSERT_TRUE(bob.core->openAccount(bob.dir->sub("support"), bob.dir->sub("cache"), bob.identity));
    server.release("/later.png");
    EXPECT_EQ(download("/later.png").get()["code"], 0);
    EXPECT_TRUE(records.get("previewImagePath:" + server.url("/later.png")));
    // XDG_CACHE_HOME is put back as it was, or unset if it was unset.
    if (savedCache) {
        ::setenv("XDG_CACHE_HOME", restoreCache.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
}

// Asked to keep everything when it cannot remove everything, a wipe that would leave a folder behind
// removes nothing: the account opens again whole, its lock's settings and its files included. With
// nothing in its way, the same wipe takes everything.
TEST_F(BackupTest, AWipeAskedToKeepAllOnFailureRemovesNothingWhenAFolderWouldStay) {
    const std::string file = putChatFile(bob, std::string(32, 'c'), "a file");
    // A lock setting is stored so the test can show that a refused wipe keeps it.
    ASSERT_EQ(call(bob, "kv.set", {{"key", "pinHash"}, {"value", "digest"}, {"ttl_seconds", 0}})["code"], 0);
    ASSERT_EQ(call(bob, "public.kv.set", {{"key", "language"}, {"value", "en"}, {"ttl_seconds", 0}})["code"],
              0);
    const std::string cache = bob.dir->sub("cache") + "/corvane/images";
    fs::create_directories(cache);
    std::ofstream(cache + "/seen.png") << "seen";
    const std::string account = accountOf(bob)->dataDir();
    const std::string stuck = account + "/stuck";
    fs::create_directories(stuck);
    std::ofstream(stuck + "/held.txt") << "held";
    // As in the wipe test above, the stuck folder cannot be emptied, so a full wipe is impossible.
    fs::permissions(stuck, fs::perms::owner_read | fs::perms::owner_exec);
    // keep_all_on_failure asks the wipe to remove nothing if it cannot remove everything.
    const nlohmann::json keep{{"keep_all_on_failure", true}};
    nlohmann::json failed;
    {
        ObeyingFilePermissions obeying;
        ASSERT_TRUE(obeying.ok());
        failed = call(bob, "dangerous.nukeLocalData", keep);
    }
    fs::permissions(stuck, fs::perms::owner_all);
    EXPECT_NE(failed["code"], 0) << "a wipe that could not finish was reported as done";
    // The chat file, the cached picture and the public language setting are all still present.
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(fs::exists(cache + "/seen.png"));
    EXPECT_EQ(call(bob, "public.kv.get", {{"key", "language"}})["data"], "en");
    // The account opens again, and its lock setting is intact.
    ASSERT_TRUE(bob.core->openAccount(bob.dir->sub("support"), bob.dir->sub("cache"), bob.identity));
    EXPECT_EQ(call(bob, "kv.get", {{"key", "pinHash"}})["data"], "digest") << "the lock was lost";

    // With the rights restored, the same request removes the accounts folder, the cache's corvane
    // folder and the public setting.
    EXPECT_EQ(call(bob, "dangerous.nukeLocalData", keep)["code"], 0);
    EXPECT_FALSE(fs::exists(bob.dir->sub("support") + "/corvane/accounts"));
    EXPECT_FALSE(fs::exists(bob.dir->sub("cache") + "/corvane"));
    EXPECT_TRUE(call(bob, "public.kv.get", {{"key", "language"}})["data"].is_null());
}

// Nothing made for the account may keep it open once it is wiped: the wipe would wait for its
// holders (up to its deadline) before it could delete anything.
TEST_F(BackupTest, AWipeAfterMessagingLeavesNoHolderOfTheAccount) {
    befriend(alice, bob);
    const auto sent =
        call(alice, "net.sendPlainTextChat",
             {{"chat_id", bob.id}, {"chat_type", "P"}, {"text", "hi"}, {"content_type", "text"}});
    ASSERT_EQ(sent["code"], 0);
    // Bob has actually received the message, so the receiving code has handled the account before
    // the wipe.
    waitMessage(bob, [](const nlohmann::json& m) { return m["status"] == "received"; });
    ASSERT_EQ(
        call(bob, "storage.getMessages", {{"chat_id", alice.id}, {"chat_type", "P"}, {"limit", 10}})["code"],
        0);
    // A weak_ptr watches the account without keeping it alive.
    std::weak_ptr<Account> open = accountOf(bob);
    ASSERT_FALSE(open.expired());
    EXPECT_EQ(call(bob, "dangerous.nukeLocalData", "")["code"], 0);
    // Expired means no shared_ptr to the account remains anywhere once the wipe returns.
    EXPECT_TRUE(open.expired()) << "something still holds the wiped account";
    EXPECT_FALSE(fs::exists(bob.dir->sub("support") + "/prod/users"));
}

TEST_F(BackupTest, RestoringWithoutAnArchiveRepublishesAPrekeyTheDeviceHolds) {
    // The clock moves 25 hours forward before the prekey is rotated.
    clock->advanceMs(25LL * 3600 * 1000);
    const auto rotated = call(bob, "security.rotatePrekey", "");
    ASSERT_EQ(rotated["code"], 0) << rotated["message"];
    stop(bob);
    // Bob on a fresh device with the phrase alone: the rotated prekey's secret is gone.
    bob.dir = std::make_unique<TempDir>();
    auto core = makeCore();
    core->initPublic(bob.dir->sub("support"));
    // Empty password and backup_file values ask for a restore from the phrase alone.
    const auto reply = core->call({"public.restoreAccount",
                                   nlohmann::json{{"mnemonic", phraseOf(bob.identity)},
                                                  {"password", ""},
                                                  {"backup_file", ""},
                                                  {"app_support_dir", bob.dir->sub("support")},
                                                  {"app_cache_dir", bob.dir->sub("cache")},
                                                  {"is_debug", false}}
                                       .dump(),
                                   {}});
    ASSERT_EQ(reply.code, 0) << reply.message;
    const auto identity = reply.data["identity_json"].get<std::string>();
    ASSERT_TRUE(core->openAccount(bob.dir->sub("support"), bob.dir->sub("cache"), identity));
    // The relay's database is read directly to see the profile it now serves for Bob.
    Database relayDb(relay.path() + "/relay.db");
    Statement st(relayDb, "SELECT profile FROM users WHERE user_id = ?1");
    st.bind(1, bob.id);
    ASSERT_TRUE(st.step());
    const auto published = nlohmann::json::parse(st.text(0));
    // The published prekey is the one the restored identity holds, so senders can reach the new
    // device.
    EXPECT_EQ(published["prekey_public_key"], core->context().account()->identity().prekeyPublicKeyBase64());
}
