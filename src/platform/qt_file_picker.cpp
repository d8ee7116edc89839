#include "platform/qt_file_picker.h"

#include <QApplication>
#include <QFileInfo>

#include <qcoro/qcorofuture.h>

#include "platform/platform_slot.h"
#include "platform/single_answer.h"

CORVANE_PLATFORM_SLOT(FilePicker, QtFilePicker)

QCoro::Task<QStringList> QtFilePicker::choose(QFileDialog::FileMode mode, QString nameFilter) {
    // The pick is awaited on a future of its own, not on the dialog: a signal awaited on the dialog is
    // delivered in a later turn, by which time a dialog that deletes itself on close is gone and the
    // wait never ends. So the files are read in the dialog's own `finished`, the dialog is deleted
    // after, and a dialog that goes without finishing (its window closed) answers nothing.
    const SingleAnswer<QStringList> answer;
    QFuture<QStringList> picked = answer.future();
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setFileMode(mode);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!nameFilter.isEmpty()) {
        dialog->setNameFilter(nameFilter);
    }
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        answer(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer({}); });
    dialog->open();
    co_return co_await picked;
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

namespace {

// A filter's name comes from the application's translation of this context (the English word when
// it has none), its patterns stay as they are.
QString namedFilter(const char* name, const char* patterns) {
    return QCoreApplication::translate("QtFilePicker", name) + QStringLiteral(" (") +
           QLatin1String(patterns) + QLatin1Char(')');
}

}  // namespace

QCoro::Task<QStringList> QtFilePicker::pickImages() {
    const QString filter = namedFilter("Images", "*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.tif *.tiff");
    co_return co_await choose(QFileDialog::ExistingFiles, filter);
}

QCoro::Task<std::optional<QString>> QtFilePicker::pickVideo() {
    const QString filter = namedFilter("Videos", "*.mp4 *.mov *.m4v *.mkv *.webm *.avi");
    const QStringList files = co_await choose(QFileDialog::ExistingFile, filter);
    if (files.isEmpty()) {
        co_return std::nullopt;
    }
    co_return files.first();
}
