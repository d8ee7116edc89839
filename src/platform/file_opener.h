#pragma once

#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

// Opens a local file with the desktop's default application for its type.
class FileOpener {
public:
    virtual ~FileOpener() = default;

    // True once the desktop took the file; false when it refused it (no opener on this desktop, no
    // application for the type, a file it cannot read), so that the caller can say so.
    virtual QCoro::Task<bool> open(QString path) = 0;

    static FileOpener& instance();
    static void setInstance(std::unique_ptr<FileOpener> opener);
};
