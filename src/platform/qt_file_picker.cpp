#include "platform/qt_file_picker.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>

#include <qcoro/qcorosignal.h>

#include "platform/platform_slot.h"

CORVANE_PLATFORM_SLOT(FilePicker, QtFilePicker)

QCoro::Task<QStringList> QtFilePicker::choose(QFileDialog::FileMode mode, QString nameFilter) {
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(mode);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!nameFilter.isEmpty()) {
        dialog->setNameFilter(nameFilter);
    }
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog || result != QDialog::Accepted) {
        co_return QStringList();
    }
    co_return dialog->selectedFiles();
}

QCoro::Task<std::optional<PickedFile>> QtFilePicker::pickFile() {
    const QStringList files = co_await choose(QFileDialog::ExistingFile, {});
    if (files.isEmpty()) {
        co_return std::nullopt;
    }
    co_return PickedFile{QFileInfo(files.first()).fileName(), files.first()};
}

QCoro::Task<std::optional<PickedFile>> QtFilePicker::pickFileOfTypes(QStringList extensions) {
    QStringList patterns;
    for (const QString& e : extensions) {
        patterns.append(QStringLiteral("*.") + e);
    }
    // A named local: g++ 12 frees a temporary argument of an awaited call twice.
    const QString filter = patterns.join(QLatin1Char(' '));
    const QStringList files = co_await choose(QFileDialog::ExistingFile, filter);
    if (files.isEmpty()) {
        co_return std::nullopt;
    }
    co_return PickedFile{QFileInfo(files.first()).fileName(), files.first()};
}

QCoro::Task<QStringList> QtFilePicker::pickImages() {
    co_return co_await choose(
        QFileDialog::ExistingFiles,
        QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.tif *.tiff)"));
}

QCoro::Task<std::optional<QString>> QtFilePicker::pickVideo() {
    const QStringList files = co_await choose(
        QFileDialog::ExistingFile, QStringLiteral("Videos (*.mp4 *.mov *.m4v *.mkv *.webm *.avi)"));
    if (files.isEmpty()) {
        co_return std::nullopt;
    }
    co_return files.first();
}
