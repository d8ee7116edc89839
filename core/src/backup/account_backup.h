#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "backup/archive_format.h"

namespace corvane::core {

class Account;

// Reply codes of the archive rules, so the client can name the fault in its own words.
enum BackupCode : int {
    kCodeWrongSecret = 460,         // the password or the phrase does not open the archive
    kCodeArchiveDamaged = 461,      // changed, cut short, or holding what an account never holds
    kCodeArchiveUnsupported = 462,  // not an archive, or a layout or parameters this library refuses
    kCodePhraseMismatch = 463,      // the phrase is not this account's
    kCodeBackupStopped = 464,       // the deadline passed or the local data was wiped meanwhile
};

int codeOf(ArchiveFault fault);

struct BackupOptions {
    std::string outputPath;  // the final path; written to "<path>.part" first
    std::string password;
    std::string hint;
    std::string phrase;
    bool includeAttachments = true;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // Asked before each chunk; true stops the backup.
    std::function<bool()> cancelled;
    // Argon2id cost; tests lower it.
    uint32_t argonOps = 3;
    uint32_t argonMem = 64u << 20;
    // Writes the older layout with PBKDF2 (tests of the reader of older archives).
    bool olderLayout = false;
    uint32_t pbkdf2Iterations = ArchiveHeader::kMinPbkdf2Iterations;
};

class BackupStopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes an encrypted archive of the account: a snapshot of its database without burn-after-reading
// messages, the lock keys or path-keyed caches, and (when asked) its chat files except those of burn
// messages. The file appears at `outputPath` (mode 0600) only when complete. Throws MethodError with a
// BackupCode or kCodeBadRequest; nothing is left behind on failure.
void writeAccountBackup(Account& account, const BackupOptions& options);

struct BackupSize {
    int64_t totalBytes = 0;
    int64_t noAttachBytes = 0;
};
// The archive's expected size: database pages, attachment bytes and the archive's framing.
BackupSize estimateBackupSize(Account& account);

struct RestoreOptions {
    std::string phrase;
    std::string password;
    std::string archivePath;  // empty: the identity alone
    std::string supportDir;
};

// Rebuilds the phrase's account from an archive into <support>: decrypted into a private staging folder,
// checked (manifest of this user, a sound database, only safe paths), then swapped in place of the
// user's folders. A failure removes the staging folder and changes nothing else. Returns the user id.
std::string restoreAccountFiles(const RestoreOptions& options, const std::string& userId);

// The lock keys of the application lock, which belong to one installation and never travel.
bool isLockKey(const std::string& key);

}  // namespace corvane::core
