#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// Drives the real (non-native) file dialog the way a user does: waits for it to open, goes to the
// folder of the files, types their names into the name field and clicks Open.
namespace file_dialog_driver {

inline QFileDialog* openDialog() {
    QFileDialog* found = nullptr;
    // The answer is `found`; the wait's own result adds nothing.
    (void)QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(w); d != nullptr && d->isVisible()) {
                found = d;
            }
        }
        return found != nullptr;
    });
    return found;
}

// Chooses `paths` (all in one folder) and presses Open; false when no dialog opened or Open could
// not be pressed.
inline bool choose(const QStringList& paths) {
    QFileDialog* dialog = openDialog();
    if (dialog == nullptr || paths.isEmpty()) {
        return false;
    }
    if (!dialog->testOption(QFileDialog::DontUseNativeDialog) && dialog->findChild<QLineEdit*>() == nullptr) {
        return false;  // a native dialog has no widgets to drive
    }
    dialog->setDirectory(QFileInfo(paths.first()).absolutePath());
    QStringList names;
    for (const QString& p : paths) {
        names.append(paths.size() == 1 ? QFileInfo(p).fileName()
                                       : QLatin1Char('"') + QFileInfo(p).fileName() + QLatin1Char('"'));
    }
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (field == nullptr || buttons == nullptr) {
        return false;
    }
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, names.join(QLatin1Char(' ')));
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    // The button follows the typed names once the dialog has looked them up.
    if (open == nullptr || !QTest::qWaitFor([open] { return open->isEnabled(); })) {
        return false;
    }
    QTest::mouseClick(open, Qt::LeftButton);
    return true;
}

}  // namespace file_dialog_driver
