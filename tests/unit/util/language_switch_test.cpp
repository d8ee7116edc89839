#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "ui/ui_text.h"
#include "util/language_switch.h"

namespace {

const AppLocalizations& catalogue(const char* code) {
    return localizationsForLocale(AppLocale(QString::fromLatin1(code)));
}

// Every case starts and ends in English.
class LanguageSwitchTest : public ::testing::Test {
protected:
    void SetUp() override { setCurrentLocalizations(catalogue("en")); }
    void TearDown() override { setCurrentLocalizations(catalogue("en")); }
};

// The same letters as a message, typed by someone: a copy, not the catalogue's text.
QString typed(const QString& text) {
    return QString::fromUtf8(text.toUtf8());
}

TEST_F(LanguageSwitchTest, CatalogueTextsTakeTheNewLanguageAndTypedTextsStay) {
    const AppLocalizations& en = catalogue("en");
    const AppLocalizations& ja = catalogue("ja");
    QWidget page;
    auto* title = new QLabel(en.contacts(), &page);
    auto* name = new QLabel(typed(en.contacts()), &page);  // a friend called "Contacts"
    auto* field = new QLineEdit(&page);
    field->setPlaceholderText(en.searchContacts());
    field->setText(typed(en.searchContacts()));
    auto* button = new QPushButton(en.add(), &page);
    button->setToolTip(en.addFriend());
    auto* action = new QAction(en.scan(), button);
    button->addAction(action);
    auto* filled = new QLabel(en.loadFailed(QStringLiteral("x")), &page);

    switchCatalogue(ja);

    EXPECT_EQ(&l10n(), &ja);
    EXPECT_EQ(title->text(), ja.contacts());
    EXPECT_EQ(field->placeholderText(), ja.searchContacts());
    EXPECT_EQ(button->text(), ja.add());
    EXPECT_EQ(button->toolTip(), ja.addFriend());
    EXPECT_EQ(action->text(), ja.scan());
    EXPECT_EQ(name->text(), en.contacts()) << "a name is never translated";
    EXPECT_EQ(field->text(), en.searchContacts()) << "what the user typed stays";
    EXPECT_EQ(filled->text(), en.loadFailed(QStringLiteral("x")))
        << "a filled text is its screen's to set again";

    // And on from there: the Japanese texts are the catalogue's too.
    switchCatalogue(catalogue("ko"));
    EXPECT_EQ(title->text(), catalogue("ko").contacts());
    EXPECT_EQ(action->text(), catalogue("ko").scan());
}

// Once per switch, however deep the widget sits and whether or not it is shown.
TEST_F(LanguageSwitchTest, ScreensSetTheirOwnTextsOnceWithTheNewCatalogue) {
    QWidget window;
    auto* page = new QWidget(&window);
    auto* label = new QLabel(page);
    page->hide();
    int changes = 0;
    followLanguage(label, [&] {
        ++changes;
        label->setText(l10n().selectedCount(3));
    });
    switchCatalogue(catalogue("ja"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(label->text(), catalogue("ja").selectedCount(3));
    switchCatalogue(catalogue("ja"));
    EXPECT_EQ(changes, 1) << "the same catalogue again changes nothing";
}

// One window's handler closes another (a dialog going with its page): whichever comes first, nothing
// is sent to the closed one.
TEST_F(LanguageSwitchTest, AWindowAnotherOnesHandlerClosedIsSkipped) {
    QPointer<QWidget> first = new QLabel(l10n().contacts());
    QPointer<QWidget> second = new QLabel(l10n().contacts());
    followLanguage(first, [&] { delete second.data(); });
    followLanguage(second, [&] { delete first.data(); });
    switchCatalogue(catalogue("es"));
    EXPECT_NE(first.isNull(), second.isNull()) << "exactly one handler ran";
    delete first.data();
    delete second.data();
}

}  // namespace
