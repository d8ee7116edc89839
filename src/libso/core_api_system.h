#pragma once

#include "libso/core_api_call.h"
#include "models/user.h"

// Methods usable before sign-in ("public."), build and debug information, the local-data wipe and the
// current user. The key-value methods are reached through KVStore and KVStorePublic.
namespace CoreApi::Public {

struct ClientMeta {
    QString version;
    QString language;
    QString userAgent;
    QString gitCommit;
    QString osVersion;
};
// The one call without reply.
void setClientMeta(const ClientMeta& meta);
// Both fail without reaching the core while downloads are held.
QCoro::Task<RespStatus> downloadAndKVStoreAvatars(QString avatarUrl);
QCoro::Task<RespStatus> downloadAndKVStorePreview(QString imageUrl);
// Held while an account is being wiped: what its screens ask for on their way out would be recorded
// for an account that is gone.
void holdDownloads(bool held);
// Code 0 when the output file was written.
QCoro::Task<RespStatus> pitchShift(QString inputPath, double factor, QString outputPath);
QCoro::Task<RespData<QString>> getBackupHint(QString backupFilePath);

struct RestoreRequest {
    QString mnemonic;
    QString password;
    QString backupFile;  // empty when none
    QString appSupportDir;
    QString appCacheDir;
};
// The data is the restored identity ("identity_json").
QCoro::Task<RespData<QString>> restoreAccount(RestoreRequest request);

}  // namespace CoreApi::Public

namespace CoreApi::System {

// The core's build commit.
RespData<QString> goBuildCommit();
RespData<QJsonObject> debugRoutes();
// Wipes the account's local data. The lock screen's duress path uses the asynchronous form.
RespStatus nukeLocalData();
QCoro::Task<RespStatus> nukeLocalDataAsync(std::optional<int> timeoutSeconds = std::nullopt);
// The body that asks the core to remove nothing when it cannot remove everything.
QString keepAllOnFailureBody();
// The signed-in user as its record reads it.
RespData<::User> getCurrentUser();

}  // namespace CoreApi::System
