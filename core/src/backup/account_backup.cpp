/*
 * Writes, sizes and restores encrypted archives of one account. A backup copies the database with
 * VACUUM INTO a private staging folder and removes burn-after-reading messages with their assets,
 * app-lock settings and path-keyed caches. The copy and, if asked, the chat files then go through
 * an ArchiveWriter into a ".part" file, which is synced and renamed into place. The size estimate
 * adds database pages, chat file sizes and framing. A restore decrypts into a staging folder,
 * checks owner, paths and database, drops lock keys, then swaps the staged folders in for the
 * current ones.
 */
#include "backup/account_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "backup/safe_removal.h"
#include "messaging/local_files.h"
#include "relay/blob_store.h"
#include "store/database.h"
#include "store/paths.h"
#include "system/account.h"
#include "system/reply.h"

namespace corvane::core {

namespace fs = std::filesystem;

namespace {

// App-lock settings: taken out of every snapshot and every restored database, and what isLockKey
// tests.
const std::set<std::string> kLockKeys = {"pinHash",          "duressPin",
                                         "biometricEnabled", "autoLockDurationMinutes",
                                         "manuallyLocked",   "lastUnlockTimeMs"};
// Caches keyed by a local path, which means nothing on another machine.
const char* const kPathKeyedPrefixes[] = {"thumbnailOfVideo:", "transcodeVideo:"};

// The rows of burn-after-reading messages: marked by a countdown, their burned state or their "burn_ttl".
std::string burnPredicate(const std::string& table) {
    // An empty table name leaves columns unqualified; "m" gives "m.burn_expire_at" and so on, for
    // the join in snapshotDatabase.
    const std::string t = table.empty() ? std::string() : table + ".";
    // A row counts when any one of the three tests holds; a content that is not a JSON object can
    // only match through the first two.
    return "(" + t + "burn_expire_at > 0 OR " + t + "status = 'burned' OR (json_valid(" + t +
           "content) AND json_type(" + t + "content) = 'object' AND coalesce(json_extract(" + t +
           "content, '$.burn_ttl'), 0) > 0))";
}

// A file descriptor closed when it goes.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Needs exactly size bytes, because the entry's size was fixed by fstat beforehand: EINTR retries,
// while an error or an early end of file throws.
void readAll(int fd, uint8_t* out, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, out, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error("a file changed while it was read");
        }
        out += n;
        size -= static_cast<size_t>(n);
    }
}

// Unlike readAll, a short count is allowed and means end of file, which lets the reader find where
// the archive ends; a read error counts as a damaged archive.
size_t readSome(int fd, uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw ArchiveError(ArchiveFault::damaged, "cannot read the archive");
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

// Lets each cleanup skip a table this database does not have instead of failing on it.
bool tableExists(Database& db, const char* name) {
    Statement st(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    st.bind(1, name);
    return st.step();
}

// A chat file's path below the files folder: "<2>/<2>/<id><ext>", the way LocalFiles lays them out.
bool isSafeFilePath(const std::string& relative) {
    const auto slash = relative.rfind('/');
    // A bare name with no folder part is refused.
    if (slash == std::string::npos) {
        return false;
    }
    const std::string name = relative.substr(slash + 1);
    // The first 32 characters are the id and the rest the extension: for "ab/cd/" plus a
    // 32-character id plus ".jpg", ext is ".jpg".
    const std::string id = name.substr(0, std::min<size_t>(32, name.size()));
    const std::string ext = name.size() > 32 ? name.substr(32) : std::string();
    if (!BlobStore::isValidFileId(id) || !LocalFiles::isSafeExtension(ext)) {
        return false;
    }
    // Rebuilding the path from id and extension over an empty base and comparing refuses any path
    // that is not exactly the canonical layout, such as extra folders or "..".
    return LocalFiles("").pathOf(id, ext) == "/" + relative;
}

struct FileItem {
    std::string relative;
    std::string absolute;
    uint64_t size;
};

// The account's chat files, burn messages' own excluded; symbolic links and odd names are skipped.
std::vector<FileItem> chatFiles(const std::string& base, const std::set<std::string>& excludedIds) {
    std::vector<FileItem> items;
    std::error_code ec;
    // symlink_status does not follow links, so a base that is a link counts as no folder and
    // nothing is listed.
    if (!fs::is_directory(fs::symlink_status(base, ec))) {
        return items;
    }
    // An error from the iterator ends the listing with what was gathered; a per-entry error only
    // skips that entry.
    for (auto it = fs::recursive_directory_iterator(base, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        if (ec || !fs::is_regular_file(status)) {
            continue;
        }
        const std::string relative = fs::relative(it->path(), base, ec).string();
        if (ec || !isSafeFilePath(relative)) {
            continue;
        }
        const std::string name = it->path().filename().string();
        // The first 32 characters of the file name are its id, matched against the burn messages'
        // asset and thumbnail ids.
        if (excludedIds.count(name.substr(0, 32)) != 0) {
            continue;
        }
        items.push_back({relative, it->path().string(), static_cast<uint64_t>(it->file_size(ec))});
    }
    return items;
}

std::string filesBaseOf(const std::string& supportDir, const std::string& userId) {
    return supportDir + "/prod/users/" + userId + "/files";
}

std::string supportOf(const Account& account) {
    // The data folder sits three levels below the support folder; three parent_path steps climb
    // back to it.
    return fs::path(account.dataDir()).parent_path().parent_path().parent_path().string();
}

// A private folder (0700) that goes with its owner, whatever it holds.
struct StagingDir {
    std::string path;
    // mkdtemp replaces the six X characters with a unique suffix and creates the folder with mode
    // 0700; failure throws, so a constructed StagingDir always has a real folder.
    explicit StagingDir(const std::string& parent, const char* stem) {
        ensureDirectory(parent);
        std::string pattern = parent + "/" + stem + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a staging folder");
        }
        path = pattern;
    }
    // Removal on destruction clears the staging folder on success and on any exception alike.
    ~StagingDir() { removeTreeNoFollow(path); }
};

// The snapshot: VACUUM INTO a private folder, then what must not travel is taken out and the file
// compacted again so removed rows leave no trace in free pages.
std::set<std::string> snapshotDatabase(Account& account, const std::string& target) {
    {
        // VACUUM INTO writes a consistent copy of the live database to the staging path; all later
        // deletions touch only that copy.
        Statement st(account.database(), "VACUUM INTO ?1");
        st.bind(1, target);
        st.run();
    }
    std::set<std::string> burnFiles;
    Database snap(target);
    if (tableExists(snap, "messages")) {
        Statement st(snap, std::string("SELECT asset_file_id, thumbnail_file_id FROM messages WHERE ") +
                               burnPredicate(""));
        while (st.step()) {
            burnFiles.insert(st.text(0));
            burnFiles.insert(st.text(1));
        }
    }
    // Asset rows are found and deleted through their messages, matched by sender and client
    // message id, so this must run before the messages rows go, or the join and the IN subquery
    // would find nothing.
    if (tableExists(snap, "message_assets") && tableExists(snap, "messages")) {
        Statement st(snap,
                     std::string("SELECT a.file_id, a.thumb_id FROM message_assets a JOIN messages m"
                                 " ON a.sender_id = m.sender_id AND a.client_message_id = m.client_message_id"
                                 " WHERE ") +
                         burnPredicate("m"));
        while (st.step()) {
            burnFiles.insert(st.text(0));
            burnFiles.insert(st.text(1));
        }
        snap.exec(std::string("DELETE FROM message_assets WHERE (sender_id, client_message_id) IN"
                              " (SELECT sender_id, client_message_id FROM messages WHERE ") +
                  burnPredicate("") + ")");
    }
    if (tableExists(snap, "messages")) {
        snap.exec("DELETE FROM messages WHERE " + burnPredicate(""));
    }
    if (tableExists(snap, "kv")) {
        for (const auto& key : kLockKeys) {
            Statement st(snap, "DELETE FROM kv WHERE key = ?1");
            st.bind(1, key);
            st.run();
        }
        for (const char* prefix : kPathKeyedPrefixes) {
            Statement st(snap, "DELETE FROM kv WHERE substr(key, 1, length(?1)) = ?1");
            st.bind(1, prefix);
            st.run();
        }
    }
    snap.exec("VACUUM");
    // Empty ids are dropped so they cannot match any file.
    burnFiles.erase("");
    return burnFiles;
}

void streamFile(ArchiveWriter& writer, EntryKind kind, const std::string& relative, const std::string& path) {
    // O_NOFOLLOW refuses a link in the final name; the size comes from fstat on the opened file,
    // so a file that shrinks while read makes readAll throw.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        throw std::runtime_error("cannot read a file of the account");
    }
    writer.writeEntry(kind, relative, static_cast<uint64_t>(st.st_size),
                      [&](uint8_t* out, size_t n) { readAll(fd.fd, out, n); });
}

// Per-chunk overhead: 4 bytes plus the secretstream's ABYTES.
constexpr int64_t kFramingPerChunk = 4 + crypto_secretstream_xchacha20poly1305_ABYTES;

// Overhead estimate: header with the longest hint, manifest, per-entry bytes, and one chunk
// overhead for each whole kChunkBytes of plaintext plus one; plaintext of exactly 2 chunks counts
// 3.
int64_t framingOf(int64_t plainBytes, size_t entries) {
    const int64_t header = 6 + 2 + 8 + 16 + 2 + ArchiveHeader::kMaxHintBytes + 24;
    const int64_t manifest = 4 + 160;
    const int64_t perEntry = 1 + 2 + 64 + 8;
    const int64_t plain = plainBytes + manifest + perEntry * static_cast<int64_t>(entries);
    const int64_t chunks = plain / static_cast<int64_t>(ArchiveWriter::kChunkBytes) + 1;
    return header + manifest + perEntry * static_cast<int64_t>(entries) + chunks * kFramingPerChunk;
}

}  // namespace

// A value outside the three known faults falls through to damaged.
int codeOf(ArchiveFault fault) {
    switch (fault) {
        case ArchiveFault::wrongSecret:
            return kCodeWrongSecret;
        case ArchiveFault::damaged:
            return kCodeArchiveDamaged;
        case ArchiveFault::unsupported:
            return kCodeArchiveUnsupported;
    }
    return kCodeArchiveDamaged;
}

bool isLockKey(const std::string& key) {
    return kLockKeys.count(key) != 0;
}

void writeAccountBackup(Account& account, const BackupOptions& options) {
    // All requests are checked before any work: empty password, over-long hint and relative output
    // path are refused as bad requests.
    if (options.password.empty()) {
        throw MethodError(kCodeBadRequest, "empty password");
    }
    if (options.hint.size() > ArchiveHeader::kMaxHintBytes) {
        throw MethodError(kCodeBadRequest, "hint too long");
    }
    if (options.outputPath.empty() || options.outputPath.front() != '/') {
        throw MethodError(kCodeBadRequest, "output_path must be an absolute path");
    }
    // An archive the phrase cannot open would be lost: only this account's phrase is accepted.
    const auto phraseIdentity = Identity::fromMnemonic(options.phrase);
    if (!phraseIdentity || phraseIdentity->userId() != account.userId()) {
        throw MethodError(kCodePhraseMismatch, "the phrase is not this account's");
    }
    // The ".part" sits beside the target, so the final rename stays within one folder.
    const std::string part = options.outputPath + ".part";
    // Staging lives inside the account's data folder and goes away, snapshot included, when this
    // function leaves.
    StagingDir staging(account.dataDir(), ".backup-");
    const std::string snapshot = staging.path + "/account.db";
    const auto burnFiles = snapshotDatabase(account, snapshot);
    std::vector<FileItem> files;
    if (options.includeAttachments) {
        files = chatFiles(filesBaseOf(supportOf(account), account.userId()), burnFiles);
    }

    ArchiveHeader header;
    if (options.olderLayout) {
        header.layout = ArchiveHeader::kLayoutOlx;
        header.kdf = ArchiveHeader::kKdfPbkdf2;
        header.ops = options.pbkdf2Iterations;
    } else {
        header.ops = options.argonOps;
        header.mem = options.argonMem;
    }
    // A fresh random salt per archive, so two archives under one password derive different keys.
    randombytes_buf(header.salt.data(), header.salt.size());
    header.hint = options.hint;
    auto key = archiveKey(header, options.password, options.phrase);

    // A stale part (even a planted link) is removed, then the file is made afresh, private and unshared.
    ::unlink(part.c_str());
    // O_EXCL with O_NOFOLLOW makes the open fail if anything reappears at that name after the
    // unlink, instead of writing through it.
    Fd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.fd < 0) {
        sodium_memzero(key.data(), key.size());
        throw MethodError(kCodeFailed, "cannot create the archive");
    }
    try {
        ArchiveWriter writer(fd.fd, header, key);
        sodium_memzero(key.data(), key.size());
        // Run before each chunk: passing the deadline or a cancellation throws BackupStopped,
        // which removes the part and becomes kCodeBackupStopped.
        writer.beforeChunk = [&] {
            if (std::chrono::steady_clock::now() > options.deadline) {
                throw BackupStopped("the backup ran out of time");
            }
            if (options.cancelled && options.cancelled()) {
                throw BackupStopped("the local data was wiped");
            }
        };
        writer.writeManifest({account.userId(), 0, options.includeAttachments});
        streamFile(writer, EntryKind::database, "account.db", snapshot);
        for (const auto& f : files) {
            streamFile(writer, EntryKind::file, f.relative, f.absolute);
        }
        writer.finish();
        // Synced before the rename so the final name never points at unsynced data; the folder is
        // then synced so the rename itself lasts, a failure there being ignored.
        if (::fsync(fd.fd) != 0) {
            throw std::runtime_error("cannot sync the archive");
        }
        if (::rename(part.c_str(), options.outputPath.c_str()) != 0) {
            throw std::runtime_error("cannot move the archive in place");
        }
        const std::string dir = fs::path(options.outputPath).parent_path().string();
        Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dirFd.fd >= 0) {
            ::fsync(dirFd.fd);
        }
    } catch (const BackupStopped& e) {
        ::unlink(part.c_str());
        throw MethodError(kCodeBackupStopped, e.what());
    } catch (const MethodError&) {
        ::unlink(part.c_str());
        throw;
    } catch (const std::exception& e) {
        ::unlink(part.c_str());
        throw MethodError(kCodeFailed, e.what());
    }
}

BackupSize estimateBackupSize(Account& account) {
    int64_t pages = 0;
    int64_t pageSize = 0;
    {
        Statement st(account.database(), "PRAGMA page_count");
        if (st.step()) {
            pages = st.integer(0);
        }
    }
    {
        Statement st(account.database(), "PRAGMA page_size");
        if (st.step()) {
            pageSize = st.integer(0);
        }
    }
    const int64_t db = pages * pageSize;
    int64_t attachments = 0;
    const auto files = chatFiles(filesBaseOf(supportOf(account), account.userId()), {});
    for (const auto& f : files) {
        attachments += static_cast<int64_t>(f.size);
    }
    // Full estimate first, with one entry per chat file plus the database: 3 files count 4
    // entries. Burn messages' files are counted too, so it can exceed what a backup writes. Then
    // the database alone.
    return {db + attachments + framingOf(db + attachments, files.size() + 1), db + framingOf(db, 1)};
}

std::string restoreAccountFiles(const RestoreOptions& options, const std::string& userId) {
    const std::string accounts = options.supportDir + "/corvane/accounts";
    Fd archive(::open(options.archivePath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // Only a regular file is read; its size drives the free-space check below.
    if (archive.fd < 0 || ::fstat(archive.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        throw MethodError(kCodeFailed, "cannot read the archive");
    }
    StagingDir staging(accounts, ".restore-");
    struct statvfs vfs {};
    // Free space must cover the archive size plus 16 MiB (16u << 20); when statvfs fails the check
    // is skipped.
    if (::statvfs(staging.path.c_str(), &vfs) == 0 && static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize <
                                                          static_cast<uint64_t>(st.st_size) + (16u << 20)) {
        throw MethodError(kCodeFailed, "not enough free space");
    }
    const std::string stagedAccount = staging.path + "/account";
    const std::string stagedFiles = staging.path + "/files";
    ensureDirectory(stagedAccount);
    ensureDirectory(stagedFiles);
    try {
        // The reader pulls its bytes through readSome; its failures arrive as ArchiveError and are
        // mapped by codeOf.
        ArchiveReader reader([&](uint8_t* out, size_t n) { return readSome(archive.fd, out, n); });
        reader.open(options.password, options.phrase);
        const auto manifest = reader.readManifest();
        // The manifest owner must be the account asked for, whatever secret opened it.
        if (manifest.userId != userId) {
            throw MethodError(kCodePhraseMismatch, "the archive is another account's");
        }
        bool haveDatabase = false;
        while (auto entry = reader.nextEntry()) {
            std::string target;
            if (entry->kind == EntryKind::database) {
                // Exactly one database entry, named "account.db", is accepted.
                if (entry->path != "account.db" || haveDatabase) {
                    throw ArchiveError(ArchiveFault::damaged, "unexpected database entry");
                }
                haveDatabase = true;
                target = stagedAccount + "/account.db";
            } else {
                // File entries must have the canonical layout, so none can land outside
                // stagedFiles.
                if (!isSafeFilePath(entry->path)) {
                    throw ArchiveError(ArchiveFault::damaged, "unsafe path in the archive");
                }
                target = stagedFiles + "/" + entry->path;
                ensureDirectory(fs::path(target).parent_path().string());
            }
            // O_EXCL makes a second entry for a path already written fail, reported as damage.
            Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (out.fd < 0) {
                throw ArchiveError(ArchiveFault::damaged, "an entry appears twice");
            }
            reader.readBody(entry->size,
                            [&](const uint8_t* data, size_t n) { writeAllBytes(out.fd, data, n); });
            if (::fsync(out.fd) != 0) {
                throw std::runtime_error("cannot sync a restored file");
            }
        }
        if (!haveDatabase) {
            throw ArchiveError(ArchiveFault::damaged, "the archive holds no database");
        }
        {
            Database db(stagedAccount + "/account.db");
            Statement check(db, "PRAGMA quick_check");
            // quick_check answers a single "ok" row when it finds nothing wrong; any other first
            // row refuses the archive.
            if (!check.step() || check.text(0) != "ok") {
                throw ArchiveError(ArchiveFault::damaged, "the database is damaged");
            }
        }
        {
            // A lock key made for another installation would lock the user out for good.
            Database db(stagedAccount + "/account.db");
            if (tableExists(db, "kv")) {
                for (const auto& key : kLockKeys) {
                    Statement del(db, "DELETE FROM kv WHERE key = ?1");
                    del.bind(1, key);
                    del.run();
                }
            }
            db.checkpoint(true);
        }
    } catch (const ArchiveError& e) {
        throw MethodError(codeOf(e.fault()), e.what());
    } catch (const MethodError&) {
        throw;
    } catch (const std::exception& e) {
        throw MethodError(kCodeFailed, e.what());
    }
    // Swap: the user's folders move into the staging folder (removed with it), the staged ones in.
    const std::string accountDir = accounts + "/" + userId;
    const std::string filesDir = filesBaseOf(options.supportDir, userId);
    ensureDirectory(fs::path(filesDir).parent_path().string());
    std::error_code ec;
    // Current folders move into staging, so they are deleted with it once the staged ones take
    // their place.
    if (fs::exists(fs::symlink_status(accountDir, ec))) {
        fs::rename(accountDir, staging.path + "/old-account", ec);
    }
    if (fs::exists(fs::symlink_status(filesDir, ec))) {
        fs::rename(filesDir, staging.path + "/old-files", ec);
    }
    fs::rename(stagedAccount, accountDir, ec);
    if (ec) {
        throw MethodError(kCodeFailed, "cannot move the restored account in place");
    }
    fs::rename(stagedFiles, filesDir, ec);
    // Returns the restored user's id.
    return userId;
}

}  // namespace corvane::core
