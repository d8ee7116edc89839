// Catalogue texts that hold an "&" ("Verify & Delete") on the toolkit's buttons and menu entries: shown
// as written, taking no keyboard shortcut from the "&", in every language and across a switch.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QKeySequence>
#include <QMenu>

#include "l10n/app_localizations_constants.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "ui/button.h"
#include "util/language_switch.h"

namespace {

const AppLocalizations& catalogueFor(const char* code) {
    return localizationsForLocale(AppLocale(QString::fromLatin1(code)));
}

// The text a control shows, as the desktop's screen reader is told it: Qt drops a shortcut's "&" and
// shows "&&" as one "&", exactly as it draws the text.
QString shownName(QObject* control) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

struct Ampersand {
    std::string where;
    QString text;
};

// Every catalogue's texts that hold an "&".
std::vector<Ampersand> textsWithAmpersands() {
    std::vector<Ampersand> out;
    for (const QString& code : AppLocalizationsDelegate::supportedLanguages()) {
        const AppLocalizations& l = catalogueFor(code.toLatin1().constData());
        for (const AppLocalizationConstant message : appLocalizationConstants()) {
            const QString& text = (l.*message)();
            if (text.contains(QLatin1Char('&'))) {
                out.push_back({code.toStdString() + ": " + text.toStdString(), text});
            }
        }
    }
    return out;
}

class ButtonTextTest : public ::testing::Test {
protected:
    void SetUp() override { setCurrentLocalizations(catalogueFor("en")); }
    void TearDown() override { setCurrentLocalizations(catalogueFor("en")); }
};

}  // namespace

TEST_F(ButtonTextTest, AnAmpersandIsShownAndMarksNoShortcut) {
    const std::vector<Ampersand> texts = textsWithAmpersands();
    ASSERT_FALSE(texts.empty()) << "no catalogue text holds an \"&\" any more";
    for (const Ampersand& a : texts) {
        SCOPED_TRACE(a.where);
        QWidget window;
        window.resize(600, 200);
        auto* built = new Button(a.text, Button::Kind::Destructive, &window);
        auto* set = new Button(QStringLiteral("x"), Button::Kind::Text, &window);
        set->setText(a.text);
        set->move(0, 60);
        QMenu menu(&window);
        QAction* entry = menu.addAction(literalLabel(a.text));
        window.show();

        for (Button* button : {built, set}) {
            EXPECT_EQ(shownName(button), a.text);
            EXPECT_EQ(button->label(), a.text);
            EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty());
            EXPECT_GE(button->sizeHint().width(), button->fontMetrics().horizontalAdvance(a.text))
                << "the button is narrower than its text";
        }
        EXPECT_TRUE(QKeySequence::mnemonic(entry->text()).isEmpty());
        menu.popup(QPoint(0, 0));
        QAccessibleInterface* menuFace = QAccessible::queryAccessibleInterface(&menu);
        ASSERT_NE(menuFace, nullptr);
        ASSERT_EQ(menuFace->childCount(), 1);
        EXPECT_EQ(menuFace->child(0)->text(QAccessible::Name), a.text);
        menu.close();
    }
}

// The language switch finds a button's catalogue text and sets the new one, "&" or not.
TEST_F(ButtonTextTest, AButtonsTextFollowsTheLanguageWithItsAmpersand) {
    const AppLocalizations& en = catalogueFor("en");
    const AppLocalizations& ja = catalogueFor("ja");
    QWidget page;
    auto* button = new Button(en.verifyAndDelete(), Button::Kind::Destructive, &page);
    switchCatalogue(ja);
    EXPECT_EQ(button->label(), ja.verifyAndDelete());
    EXPECT_EQ(shownName(button), ja.verifyAndDelete());
    switchCatalogue(en);
    EXPECT_EQ(button->label(), en.verifyAndDelete());
    EXPECT_EQ(shownName(button), en.verifyAndDelete());
    EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty());
}
