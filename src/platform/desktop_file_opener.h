#pragma once

#include "platform/file_opener.h"

// The freedesktop opener: xdg-open, whose exit status tells whether an application took the file;
// without it, Qt's own choice of launcher, which answers only whether it found one.
class DesktopFileOpener : public FileOpener {
public:
    // `program` is the opener to run; empty looks for xdg-open on the PATH.
    explicit DesktopFileOpener(QString program = {});
    QCoro::Task<bool> open(QString path) override;

private:
    QString _program;
};
