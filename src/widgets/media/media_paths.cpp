#include "widgets/media/media_paths.h"

#include <QFileInfo>

#include "libso/core_api_net.h"
#include "models/message.h"
#include "services/detached.h"
#include "services/download_target.h"
#include "util/local_paths.h"

QString messageAssetPath(const Message& message) {
    return messageAssetPathWith(message, message.assetExtension());
}

QString messageAssetPathWith(const Message& message, const QString& extension) {
    const QString base = localFilePath(message.assetFileId);
    if (base.isEmpty()) {
        return {};
    }
    return base + safeExtension(extension);
}

QString existingAssetPath(const Message& message) {
    const QString withExtension = messageAssetPath(message);
    if (!withExtension.isEmpty() && QFileInfo(withExtension).isFile()) {
        return withExtension;
    }
    const QString bare = localFilePath(message.assetFileId);
    if (!bare.isEmpty() && QFileInfo(bare).isFile()) {
        return bare;
    }
    return {};
}

void retryAssetDownload(const QString& senderId, const QString& clientMessageId) {
    runDetached(
        [](QString sender, QString id) -> QCoro::Task<void> {
            co_await CoreApi::Net::retryDownload(id, sender);
        }(senderId, clientMessageId),
        "retry download");
}
