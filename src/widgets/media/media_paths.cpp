/*
 * Builds local paths for a message's attached file from its asset file id and extension, and
 * starts a detached re-download.
 */
#include "widgets/media/media_paths.h"

#include "libso/core_api_net.h"
#include "models/message.h"
#include "services/detached.h"
#include "util/local_paths.h"

QString messageAssetPath(const Message& message) {
    return messageAssetPathWith(message, message.assetExtension());
}

QString messageAssetPathWith(const Message& message, const QString& extension) {
    return assetPathWithExtension(localFilePath(message.assetFileId), extension);
}

QString existingAssetPath(const Message& message) {
    return existingAssetFile(localFilePath(message.assetFileId), message.assetExtension());
}

void retryAssetDownload(const QString& senderId, const QString& clientMessageId) {
    runDetached(
        [](QString sender, QString id) -> QCoro::Task<void> {
            co_await CoreApi::Net::retryDownload(id, sender);
        }(senderId, clientMessageId),
        "retry download");
}
