#pragma once

#include <QList>
#include <QString>
#include <functional>

class QWidget;
struct Message;

// One picture of the full-screen gallery: its local file, and its asset file id ("" for pictures
// that have none, such as local picks), by which a burn report closes a burn gallery.
struct GalleryImage {
    QString path;
    QString fileId;

    static GalleryImage fromMessage(const Message& message);
    bool operator==(const GalleryImage&) const = default;
};

// The pictures of a chat that may enter the ordinary gallery, in the given order: downloaded
// pictures only, never a burn-after-reading, recalled or burned one (those are shown alone and
// protected).
QList<GalleryImage> galleryImagesFrom(const QList<Message>& messages);

// Opens pictures in the full-screen gallery over `context`'s page, from `initialIndex`; a burn gallery
// is protected and offers no saving. The screen that holds a picture view hands it this, so that no
// view knows the gallery page.
using OpenGallery =
    std::function<void(QWidget* context, QList<GalleryImage> images, int initialIndex, bool isBurn)>;
