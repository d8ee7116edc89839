#pragma once

#include <QStringList>

#include "platform/file_opener.h"

// Records what it was asked to open and answers as told, at once.
class FakeFileOpener : public FileOpener {
public:
    QStringList opened;
    bool takes = true;

    QCoro::Task<bool> open(QString path) override {
        opened.append(path);
        co_return takes;
    }
};
