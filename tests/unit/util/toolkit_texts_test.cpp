/*
 * Checks that switching the app's localization catalogue also switches texts Qt draws itself.
 * These are the entries of a line edit's standard context menu and the labels of the file dialog
 * that QtFilePicker opens. The dialog's widgets are found by object name. Each listed language is
 * switched to in turn and compared with Qt's own translations. One case keeps a dialog open across
 * switches to show it retranslates in place. The fixture restores English before and after each
 * case, so no language carries into the next case.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <memory>

#include <qcoro/qcorotask.h>

#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "platform/qt_file_picker.h"
#include "util/language_switch.h"

namespace {

// "zh_TW" is Chinese of Taiwan; any other code a language alone.
const AppLocalizations& toolkitCatalogue(const char* code) {
    // A code without '_' gives one part, and value(1) then yields an empty region instead of
    // reading past the end.
    const QStringList parts = QString::fromLatin1(code).split(QLatin1Char('_'));
    return localizationsForLocale(AppLocale(parts.first(), parts.value(1)));
}

// Every case starts and ends in English, Qt's own texts included.
class ToolkitTexts : public ::testing::Test {
protected:
    void SetUp() override { switchCatalogue(toolkitCatalogue("en")); }
    void TearDown() override { switchCatalogue(toolkitCatalogue("en")); }
};

// The entries of a text field's right-click menu, without their shortcuts.
QStringList fieldMenu() {
    QLineEdit field;
    field.setText(QStringLiteral("some text"));
    // Ownership of the menu from createStandardContextMenu passes to the caller; the unique_ptr
    // deletes it on return.
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            // Keeps the text before the tab, where Qt puts the shortcut, so "Cu&t" followed by a
            // tab and its keys gives "Cu&t".
            texts.append(action->text().section(QLatin1Char('\t'), 0, 0));
        }
    }
    return texts;
}

QFileDialog* openDialog() {
    QFileDialog* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(w); d != nullptr && d->isVisible()) {
                found = d;
            }
        }
        return found != nullptr;
    });
    return found;
}

// What the user reads on the dialog: the name field's label and the two buttons.
struct DialogTexts {
    QString fileName;
    QString accept;
    QString cancel;
};

DialogTexts textsOf(QFileDialog* dialog) {
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    // When a widget is missing, an empty result makes each expectation fail on its text instead of
    // dereferencing null; a missing Open button only empties accept.
    if (label == nullptr || buttons == nullptr || buttons->button(QDialogButtonBox::Cancel) == nullptr) {
        return {};
    }
    QPushButton* accept = buttons->button(QDialogButtonBox::Open);
    return {label->text(), accept ? accept->text() : QString(),
            buttons->button(QDialogButtonBox::Cancel)->text()};
}

struct Language {
    const char* code;
    const char* cut;
    const char* copy;
    const char* fileName;
    const char* open;
    const char* cancel;
};

// Qt's own words in each language of the catalogue (zh_TW has its own).
const Language kLanguages[] = {
    {"ja", "切り取り(&T)", "コピー(&C)", "ファイル名(&N):", "開く(&O)", "キャンセル"},
    {"es", "Cor&tar", "&Copiar", "&Nombre de fichero:", "&Abrir", "Cancelar"},
    {"ko", "잘라내기(&T)", "복사(&C)", "파일 이름(&N):", "열기(&O)", "취소"},
    {"zh", "剪切(&T)", "复制(&C)", "文件名称(&N)：", "打开(&O)", "取消"},
    {"zh_TW", "剪下(&T)", "複製(&C)", "檔名(&N)：", "開啟(&O)", "取消"},
};

TEST_F(ToolkitTexts, TextFieldMenusAndTheFileDialogSpeakTheChosenLanguage) {
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        switchCatalogue(toolkitCatalogue(language.code));
        const QStringList menu = fieldMenu();
        EXPECT_TRUE(menu.contains(QString::fromUtf8(language.cut))) << menu.join(u'|').toStdString();
        EXPECT_TRUE(menu.contains(QString::fromUtf8(language.copy))) << menu.join(u'|').toStdString();

        QtFilePicker picker;
        // The task stays pending while the dialog is open; rejecting the dialog lets it finish
        // with an empty list.
        auto task = picker.pickImages();
        QFileDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        const DialogTexts shown = textsOf(dialog);
        EXPECT_EQ(shown.fileName, QString::fromUtf8(language.fileName));
        EXPECT_EQ(shown.accept, QString::fromUtf8(language.open));
        EXPECT_EQ(shown.cancel, QString::fromUtf8(language.cancel));
        ASSERT_FALSE(dialog->nameFilters().isEmpty());
        // The first filter must begin with the catalogue's own images label, followed by its
        // pattern list starting at *.png.
        EXPECT_TRUE(
            dialog->nameFilters().first().startsWith(l10n().fileFilterImages() + QStringLiteral(" (*.png ")))
            << dialog->nameFilters().first().toStdString();
        dialog->reject();
        EXPECT_TRUE(QCoro::waitFor(task).isEmpty());
    }
    // After all languages, English must bring back Qt's English words, not keep the last
    // translation.
    switchCatalogue(toolkitCatalogue("en"));
    EXPECT_TRUE(fieldMenu().contains(QStringLiteral("Cu&t"))) << "back in English, Qt's own words again";
}

// A dialog that is open when the language changes takes the new one at once, and back.
TEST_F(ToolkitTexts, AnOpenFileDialogFollowsASwitch) {
    QtFilePicker picker;
    // pickVideo yields an optional, so a cancelled dialog is checked as no value rather than an
    // empty list.
    auto task = picker.pickVideo();
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(textsOf(dialog).cancel, QStringLiteral("Cancel"));
    EXPECT_TRUE(dialog->nameFilters().first().startsWith(QStringLiteral("Videos (*.mp4 ")));

    // The dialog is never reopened: each switch must change its label and button on the spot, and
    // English restores them.
    switchCatalogue(toolkitCatalogue("ja"));
    EXPECT_EQ(textsOf(dialog).fileName, QStringLiteral("ファイル名(&N):"));
    EXPECT_EQ(textsOf(dialog).cancel, QStringLiteral("キャンセル"));
    switchCatalogue(toolkitCatalogue("ko"));
    EXPECT_EQ(textsOf(dialog).fileName, QStringLiteral("파일 이름(&N):"));
    EXPECT_EQ(textsOf(dialog).cancel, QStringLiteral("취소"));
    switchCatalogue(toolkitCatalogue("en"));
    EXPECT_EQ(textsOf(dialog).fileName, QStringLiteral("File &name:"));
    EXPECT_EQ(textsOf(dialog).cancel, QStringLiteral("Cancel"));
    dialog->reject();
    EXPECT_FALSE(QCoro::waitFor(task).has_value());
}

}  // namespace
