/*
 * Turns chat messages into gallery entries, keeping in order only downloaded, non-burning,
 * non-recalled images whose file is on this device.
 */
#include "widgets/media/gallery_image.h"

#include <QFileInfo>

#include "models/message.h"
#include "widgets/media/media_paths.h"

GalleryImage GalleryImage::fromMessage(const Message& message) {
    return {existingAssetPath(message), message.assetFileId};
}

QList<GalleryImage> galleryImagesFrom(const QList<Message>& messages) {
    QList<GalleryImage> images;
    for (const Message& m : messages) {
        // A burnTtl above 0 marks burn-after-reading, the same test as isDraggable's "below 1" for
        // whole numbers.
        if (m.messageType() != MessageType::image || m.assetStatus != QLatin1String("done") ||
            m.assetFileId.isEmpty() || m.status == QLatin1String("recalled") ||
            m.status == QLatin1String("burned") || m.parsedContent().burnTtl > 0) {
            continue;
        }
        GalleryImage image = GalleryImage::fromMessage(m);
        // An empty path means the file is missing locally, so the picture is skipped rather than
        // shown broken.
        if (!image.path.isEmpty()) {
            images.append(image);
        }
    }
    return images;
}
