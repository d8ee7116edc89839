// The recovery phrase on this device, backup archives and restoring an account from them.
#include <sodium.h>

#include <chrono>
#include <filesystem>

#include "backup/account_backup.h"
#include "crypto/bip39.h"
#include "crypto/identity.h"
#include "social/own_relationships.h"
#include "store/paths.h"
#include "system/account.h"
#include "system/registries.h"

namespace corvane::core {

namespace {

// Compares two phrases by their digests, so the time taken says nothing about where they differ.
bool samePhrase(const std::string& a, const std::string& b) {
    // Hashing both to 32 bytes first gives sodium_memcmp equal-length inputs, and its time does
    // not depend on where they differ.
    std::array<uint8_t, 32> da{};
    std::array<uint8_t, 32> db{};
    crypto_generichash(da.data(), da.size(), reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                       nullptr, 0);
    crypto_generichash(db.data(), db.size(), reinterpret_cast<const unsigned char*>(b.data()), b.size(),
                       nullptr, 0);
    return sodium_memcmp(da.data(), db.data(), da.size()) == 0;
}

// Both sides are normalized before comparing, so differences that normalizeMnemonic removes do not
// cause a mismatch.
bool phraseOfAccount(Account& account, const std::string& typed) {
    const std::string normal = normalizeMnemonic(typed);
    const std::string stored = account.mnemonic();
    if (!stored.empty()) {
        return samePhrase(normal, normalizeMnemonic(stored));
    }
    // With the phrase gone from the device, the keys it makes are the test.
    const auto identity = Identity::fromMnemonic(normal);
    // A phrase that yields no identity never matches.
    return identity && identity->userId() == account.userId();
}

// The client waits 120 s; stopping at 110 s means a late archive never lands after it gave up.
constexpr auto kBackupDeadline = std::chrono::seconds(110);

}  // namespace

void registerBackupArea(Registries& registries) {
    auto& methods = registries.methods;
    methods.add("storage.getMnemonic", {}, [](Call& call) {
        return Reply::ok({{"mnemonic", call.account().mnemonic()}});
    });
    methods.add("storage.verifyMnemonic", {}, [](Call& call) {
        const std::string typed = requireString(call.object(), "mnemonic");
        if (!phraseOfAccount(call.account(), typed)) {
            throw MethodError(kCodePhraseMismatch, "the phrase does not match");
        }
        return Reply::ok();
    });
    methods.add("storage.clearMnemonic", {}, [](Call& call) {
        auto& account = call.account();
        // The identity JSON without the phrase is built before the phrase is forgotten, and the
        // client receives it.
        const std::string identityJson = account.identity().withoutMnemonic().toJson();
        account.forgetMnemonic();
        return Reply::ok({{"identity_json", identityJson}});
    });
    methods.add("storage.backupSize", {}, [](Call& call) {
        const auto size = estimateBackupSize(call.account());
        return Reply::ok({{"total_bytes", size.totalBytes}, {"no_attach_bytes", size.noAttachBytes}});
    });
    methods.add("storage.backupAccount", {}, [](Call& call) {
        const auto body = call.object();
        BackupOptions options;
        options.outputPath = requireString(body, "output_path");
        options.password = requireString(body, "password");
        options.hint = requireString(body, "hint");
        options.phrase = requireString(body, "mnemonic");
        const auto& include = requireValue(body, "include_attachments");
        if (!include.is_boolean()) {
            throw MethodError(kCodeBadRequest, "include_attachments must be true or false");
        }
        options.includeAttachments = include.get<bool>();
        // The deadline starts when the call arrives, so all the work inside writeAccountBackup
        // counts against the 110 s.
        options.deadline = std::chrono::steady_clock::now() + kBackupDeadline;
        auto& context = call.context();
        // The wipe count is taken now. cancelled turns true once a wipe has happened since, which
        // stops the backup before its next chunk.
        const uint64_t wipes = context.wipeCount();
        options.cancelled = [&context, wipes] { return context.wipeCount() != wipes; };
        writeAccountBackup(call.account(), options);
        return Reply::ok();
    });
    // Works with no open account: only the archive header is read, so the hint can be shown before
    // any secret is entered.
    methods.add("public.getBackupHint", {.needsAccount = false}, [](Call& call) {
        const std::string path = requireString(call.object(), "file_path");
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) {
            throw MethodError(kCodeFailed, "cannot read the archive");
        }
        try {
            const auto header = ArchiveHeader::parse([f](uint8_t* out, size_t n) {
                // A short read becomes damage, so a file cut within its header gets the damaged
                // code.
                if (std::fread(out, 1, n, f) != n) {
                    throw ArchiveError(ArchiveFault::damaged, "the archive ends early");
                }
            });
            std::fclose(f);
            return Reply::ok({{"hint", header.hint}});
        } catch (const ArchiveError& e) {
            // The file is closed on both paths before replying, and codeOf turns the fault kind
            // into its reply code.
            std::fclose(f);
            throw MethodError(codeOf(e.fault()), e.what());
        }
    });
    methods.add("public.restoreAccount", {.needsAccount = false}, [](Call& call) {
        if (call.context().account()) {
            throw MethodError(kCodeFailed, "an account is open");
        }
        const auto body = call.object();
        RestoreOptions options;
        options.phrase = requireString(body, "mnemonic");
        options.password = requireString(body, "password");
        options.archivePath = requireString(body, "backup_file");
        options.supportDir = requireString(body, "app_support_dir");
        // An empty or relative support directory is refused before anything touches the disk.
        if (options.supportDir.empty() || options.supportDir.front() != '/') {
            throw MethodError(kCodeBadRequest, "app_support_dir must be an absolute path");
        }
        const auto identity = Identity::fromMnemonic(options.phrase);
        if (!identity) {
            throw MethodError(kCodeWrongSecret, "not a valid recovery phrase");
        }
        // From here on the restore uses the identity's own form of the phrase rather than the text
        // as typed.
        options.phrase = identity->mnemonic();
        // Without an archive the user's local data, if any, stays; opening the account republishes a
        // prekey it holds. A device without any has none of the account's own records: what the
        // relay shows of its friendships waits for the user's consent again.
        if (!options.archivePath.empty()) {
            // With an archive, the user's folders are rebuilt from it; any failure throws out of
            // this call before the identity is returned.
            restoreAccountFiles(options, identity->userId());
        } else if (const auto dir = Account::directoryOf(options.supportDir, identity->userId());
                   !std::filesystem::exists(dir + "/account.db")) {
            ensureDirectory(dir);
            Database own(dir + "/account.db");
            OwnRelationships::noteRecordsLost(own);
        }
        return Reply::ok({{"identity_json", identity->toJson()}});
    });
}

}  // namespace corvane::core
