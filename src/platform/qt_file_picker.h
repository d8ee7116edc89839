#pragma once

#include <QFileDialog>

#include "platform/file_picker.h"

// The pickers as Qt file dialogs, opened window-modal over the active window and awaited without a
// nested event loop.
class QtFilePicker : public FilePicker {
public:
    QCoro::Task<std::optional<PickedFile>> pickFile() override;
    QCoro::Task<std::optional<PickedFile>> pickFileOfTypes(QStringList extensions) override;
    QCoro::Task<QStringList> pickImages() override;
    QCoro::Task<std::optional<QString>> pickVideo() override;

private:
    static QCoro::Task<QStringList> choose(QFileDialog::FileMode mode, QString nameFilter);
};
