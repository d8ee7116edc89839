#include "services/local_data_wipe.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QStringList>

#include "common/global.h"
#include "common/stored_identity.h"
#include "libso/core_api_system.h"
#include "platform/notifier.h"
#include "services/auth_service.h"
#include "services/service_host.h"
#include "services/service_texts.h"
#include "ui/network_image_cache.h"

Q_LOGGING_CATEGORY(lcWipe, "corvane.wipe")

namespace {

// The client's own copies of what the account showed and sent live in the cache folder beside the
// core's: drawings and voice files (tmp), staged drags, video thumbnails and compressed videos, pictures
// fetched over the network. They go with the account; the open picture cache keeps its (emptied) index.
void removeClientCopies(const QString& cacheDir) {
    if (cacheDir.isEmpty()) {
        return;
    }
    QString keep;
    if (NetworkImageCache* images = NetworkImageCache::sharedIfOpen()) {
        images->clear();
        keep = QFileInfo(images->directory()).absoluteFilePath();
    }
    const QFileInfoList entries =
        QDir(cacheDir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.absoluteFilePath() == keep) {
            continue;
        }
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                 : QFile::remove(entry.filePath());
        if (!removed) {
            qCDebug(lcWipe) << "a cached copy could not be removed";
        }
    }
}

}  // namespace

QCoro::Task<bool> LocalDataWipe::run(QWidget* context, Road road) {
    // The window outlives every page; the restart happens there even if the asking page is gone.
    QPointer<QWidget> window = context != nullptr ? context->window() : nullptr;
    ServiceHost& host = ServiceHost::instance();
    // From here to the restart the account's screens are on their way out: nothing they ask for is
    // downloaded or kept. The core refuses what was under way when its wipe began.
    const auto hold = [](bool held) {
        _running = held;
        CoreApi::Public::holdDownloads(held);
        if (NetworkImageCache* images = NetworkImageCache::sharedIfOpen()) {
            images->setClosed(held);
        }
    };
    hold(true);
    struct Done {
        decltype(hold) release;
        ~Done() { release(false); }
    } done{hold};
    if (beforeWipe) {
        beforeWipe();
    }
    // The user who asked may try again, with the account whole; the duress PIN takes all it can.
    const QString body = road == Road::deleteAccount ? CoreApi::System::keepAllOnFailureBody() : QString();
    const CoreReply wiped =
        co_await host.call(QStringLiteral("dangerous.nukeLocalData"), body, kWipeTimeoutSeconds);
    // A removal that failed after the account had left its place: it cannot be opened again, so
    // its lock and identity go with it, and the user is told what was left.
    const bool accountGone =
        wiped.ok() || wiped.data.toObject().value(QLatin1String("account_removed")).toBool();
    if (!wiped.ok()) {
        qCDebug(lcWipe) << "the core's wipe answered code" << wiped.code;
        if (road == Road::deleteAccount && !accountGone) {
            // The core has closed the account: nothing acts for it until the splash screen opens it
            // again (the home screen on its way out would lock an account whose store is gone).
            Global::setCurrentUser(std::nullopt);
            if (window && restart) {
                restart(window);
            }
            if (window) {
                host.showError(window, ServiceTexts::deleteFailed(wiped.message));
            }
            co_return false;
        }
        // The duress road goes on unmarked: what the core kept cannot be opened without the identity.
    }
    removeClientCopies(host.cacheDir());
    // Both entries are tried even when the first refuses; the store's own words say what failed.
    QString storeFailure;
    const QStringList entries{QString::fromLatin1(kIdentityEntry),
                              QString::fromLatin1(AuthService::kPinKeyEntry)};
    for (const QString& entry : entries) {
        try {
            co_await host.removeSecret(entry);
        } catch (const std::exception& e) {
            qCDebug(lcWipe) << "a secure-store entry could not be removed";
            if (storeFailure.isEmpty()) {
                storeFailure = QString::fromUtf8(e.what());
            }
        }
    }
    // The core's account is closed either way: nothing of it stays loaded.
    AuthService::forgetLocalKey();
    Global::setCurrentUser(std::nullopt);
    try {
        co_await Notifier::instance().closeAll();
    } catch (const std::exception&) {
    }
    if (window && restart) {
        restart(window);
    }
    if (!storeFailure.isEmpty()) {
        // An identity left in the store opens again from the splash screen, where the user can delete
        // it once more; the user must not believe the account gone.
        if (window) {
            host.showError(window, ServiceTexts::deleteFailed(storeFailure));
        }
        co_return false;
    }
    if (!wiped.ok() && road == Road::deleteAccount) {
        if (window) {
            host.showError(window, ServiceTexts::deleteFailed(wiped.message));
        }
        co_return false;
    }
    // The duress road reaches here after a failed core wipe too: silent, yet not reported done.
    co_return wiped.ok();
}
