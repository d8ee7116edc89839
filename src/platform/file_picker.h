#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

struct PickedFile {
    QString name;
    QString path;
};

// The platform's file, picture and video pickers. Each opens without blocking the event loop and
// answers none (or an empty list) when the user cancels.
class FilePicker {
public:
    virtual ~FilePicker() = default;

    // One file of any type.
    virtual QCoro::Task<std::optional<PickedFile>> pickFile() = 0;
    // One file whose name ends in one of `extensions` (without the dot, e.g. "cva"). A picker that
    // cannot filter offers every file; the caller reads what it got by its content anyway.
    virtual QCoro::Task<std::optional<PickedFile>> pickFileOfTypes(QStringList extensions) {
        Q_UNUSED(extensions);
        return pickFile();
    }
    // Any number of pictures, in the picker's order.
    virtual QCoro::Task<QStringList> pickImages() = 0;
    // One video.
    virtual QCoro::Task<std::optional<QString>> pickVideo() = 0;

    static FilePicker& instance();
    static void setInstance(std::unique_ptr<FilePicker> picker);
};
