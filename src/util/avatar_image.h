#pragma once

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QTemporaryFile;

// Turns a picked picture into the avatar that is uploaded: orientation applied, the centred square,
// at most 512 x 512, JPEG quality 85, in a temporary file only this user can read that is removed
// when the returned handle ends.
namespace AvatarImage {

inline constexpr int kMaxSide = 512;
inline constexpr int kQuality = 85;

// None when the picture cannot be read (unknown format, too large to decode, not a picture).
QCoro::Task<std::shared_ptr<QTemporaryFile>> prepare(QString path);

}  // namespace AvatarImage
