/*
 * Drives the Qt file picker through its real dialog. Each test starts a pick, which gives a
 * pending task, finds the visible QFileDialog among the top-level widgets, acts on it and then
 * waits for the task. A rejected dialog yields no value, an accepted one with a selected file
 * yields that file's name and full path, and a pick by types shows a single name filter built from
 * the given extensions.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "platform/qt_file_picker.h"

namespace {

// QTest::qWaitFor processes events while it polls, which lets the pick open its dialog. The last
// visible dialog found wins, and nullptr comes back if none appears in time.
QFileDialog* openDialog() {
    QFileDialog* found = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(w); d != nullptr && d->isVisible()) {
                found = d;
            }
        }
        return found != nullptr;
    });
    return shown ? found : nullptr;
}

TEST(QtFilePicker, CancellingPicksNothing) {
    QtFilePicker picker;
    auto task = picker.pickFile();
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr) << "the dialog opens without blocking";
    dialog->reject();
    EXPECT_FALSE(QCoro::waitFor(task).has_value());
}

TEST(QtFilePicker, AcceptingAnswersNameAndPath) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    // An empty file is created so the dialog has a real file to select.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QtFilePicker picker;
    auto task = picker.pickFile();
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(dir.path());
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();  // public in QDialog
    const auto picked = QCoro::waitFor(task);
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->name, QStringLiteral("report.pdf"));
    EXPECT_EQ(picked->path, path);
}

TEST(QtFilePicker, ArchivePickerOffersOnlyTheNamedKinds) {
    QtFilePicker picker;
    auto task = picker.pickFileOfTypes({QStringLiteral("cva"), QStringLiteral("olx")});
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // The extensions cva and olx become one filter, "*.cva *.olx", and no other filter is offered.
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("*.cva *.olx")});
    dialog->reject();
    EXPECT_FALSE(QCoro::waitFor(task).has_value());
}

}  // namespace
