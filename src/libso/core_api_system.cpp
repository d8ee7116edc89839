/*
 * Wraps core-library methods as typed calls. The public methods cover client metadata, avatar and
 * preview downloads, audio pitch shifting, the backup hint and account restore. The system methods
 * cover the build commit, debug routes, the local-data wipe and the current user. Each call builds
 * its JSON argument body with json() and passes it with a method name to the sync or async
 * helpers, which read the reply through the parser they are given. Both download calls share a
 * file-local flag that holdDownloads sets; while it is set, they return code -1 without calling
 * the core.
 */
#include "libso/core_api_system.h"

using namespace CoreApi::detail;

namespace CoreApi::Public {

void setClientMeta(const ClientMeta& m) {
    handler().setClientMeta(json({{"version", m.version},
                                  {"language", m.language},
                                  {"user_agent", m.userAgent},
                                  {"git_commit", m.gitCommit},
                                  {"os_version", m.osVersion},
                                  {"source", QString()}}));
}

namespace {

// Checked only when a download starts, so a download already awaiting its reply runs to the end
// after the flag is set.
bool downloadsHeld = false;

QCoro::Task<RespStatus> download(QString method, QString address) {
    if (downloadsHeld) {
        co_return RespStatus{.code = -1, .message = QStringLiteral("the account is closing")};
    }
    // The URL itself is the whole argument text, not a JSON body like the other calls.
    co_return co_await asyncStatus(std::move(method), std::move(address));
}

}  // namespace

QCoro::Task<RespStatus> downloadAndKVStoreAvatars(QString avatarUrl) {
    return download(QStringLiteral("public.downloadAndKVStoreAvatars"), std::move(avatarUrl));
}

QCoro::Task<RespStatus> downloadAndKVStorePreview(QString imageUrl) {
    return download(QStringLiteral("public.downloadAndKVStorePreview"), std::move(imageUrl));
}

void holdDownloads(bool held) {
    downloadsHeld = held;
}

QCoro::Task<RespStatus> pitchShift(QString inputPath, double factor, QString outputPath) {
    return asyncStatus("public.audio.pitchShift",
                       json({{"input_path", inputPath}, {"factor", factor}, {"output_path", outputPath}}));
}

QCoro::Task<RespData<QString>> getBackupHint(QString backupFilePath) {
    return async<QString>(
        "public.getBackupHint", json({{"file_path", backupFilePath}}),
        [](const QJsonValue& v) { return JsonRead::text(JsonRead::object(v).value(QLatin1String("hint"))); });
}

QCoro::Task<RespData<QString>> restoreAccount(RestoreRequest r) {
    return async<QString>(
        "public.restoreAccount",
        json({{"mnemonic", r.mnemonic},
              {"password", r.password},
              {"backup_file", r.backupFile},
              {"app_support_dir", r.appSupportDir},
              {"app_cache_dir", r.appCacheDir},
              {"is_debug", false}}),
        [](const QJsonValue& v) {
            return JsonRead::text(JsonRead::object(v).value(QLatin1String("identity_json")));
        },
        120);
}

}  // namespace CoreApi::Public

namespace CoreApi::System {

RespData<QString> goBuildCommit() {
    return sync<QString>("system.goBuildInfo", {}, [](const QJsonValue& v) {
        // QJsonValue::toString gives an empty string when "commit" is missing or is not a string,
        // so this reader never fails on that key.
        return JsonRead::object(v).value(QLatin1String("commit")).toString();
    });
}

RespData<QJsonObject> debugRoutes() {
    return sync<QJsonObject>("debug.routes", {}, kObject);
}

RespStatus nukeLocalData() {
    return syncStatus("dangerous.nukeLocalData", {});
}

QCoro::Task<RespStatus> nukeLocalDataAsync(std::optional<int> timeoutSeconds) {
    // An empty timeoutSeconds leaves the choice of time-out to asyncStatus.
    return asyncStatus("dangerous.nukeLocalData", {}, timeoutSeconds);
}

// Only builds the text and sends nothing; a caller passes it as the arguments of another call.
QString keepAllOnFailureBody() {
    return json({{"keep_all_on_failure", true}});
}

RespData<::User> getCurrentUser() {
    return sync<::User>("getCurrentUser", {}, &record<::User>);
}

}  // namespace CoreApi::System
