// The bubble's own words in the chosen language: the day of an older message, a failed send's details
// when the core gave no reason, and the details of a message without a signature.
#include <QLabel>
#include <QTest>

#include "bubble_fixture.h"
#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"
#include "pages/chat/bubble/bubble_dialogs.h"
#include "qstring_printer.h"
#include "texts_by_language.h"
#include "ui/modal_route.h"
#include "ui/overlay.h"

using namespace bubble_samples;

namespace {

class BubbleTexts : public BubbleFixture {
protected:
    void TearDown() override {
        setCurrentLocalizations(localizationsForLanguageSetting(u"en", {}));
        BubbleFixture::TearDown();
    }
    // The text of the label of that name in the open dialog or sheet: a closed one may linger hidden a
    // moment.
    QString labelText(const char* name) {
        QString shown;
        testing_support::spinUntil([&] {
            for (const QLabel* label : window.findChildren<QLabel*>(QString::fromLatin1(name))) {
                const ModalRoute* route = ModalRoute::of(const_cast<QLabel*>(label));
                if (route != nullptr && !route->isHidden()) {
                    shown = label->text();
                    return true;
                }
            }
            return false;
        });
        return shown;
    }
    void closeModals() {
        for (QWidget* entry : Overlay::of(&window)->entries()) {
            if (auto* route = qobject_cast<ModalRoute*>(entry); route != nullptr && !route->isHidden()) {
                route->close();
            }
        }
        testing_support::drainEvents();
    }
};

TEST_F(BubbleTexts, SpeakTheChosenLanguage) {
    // Local times: the day of a message follows the user's clock.
    now = QDateTime(QDate(2026, 6, 1), QTime(12, 0));
    const qint64 withinTheYear = QDateTime(QDate(2025, 12, 17), QTime(14, 3)).toMSecsSinceEpoch();
    const qint64 overAYearAgo = QDateTime(QDate(2025, 3, 1), QTime(9, 30)).toMSecsSinceEpoch();
    core->detail = QJsonObject{{"chat_type", "G"}, {"fingerprint", ""}};
    for (const LanguageTexts& row : textsByLanguage()) {
        SCOPED_TRACE(row.language);
        setCurrentLocalizations(localizationsForLanguageSetting(QString::fromUtf8(row.language), {}));

        bind(params(text(QStringLiteral("hi"), withinTheYear)));
        EXPECT_EQ(bubble->geometryNow().timeText, QString::fromUtf8(row.dec17At1403));
        bind(params(text(QStringLiteral("hi"), overAYearAgo)));
        EXPECT_EQ(bubble->geometryNow().timeText, QString::fromUtf8(row.march1st2025));

        bubble->showMessageDetail();
        EXPECT_EQ(labelText("fingerprint"), QString::fromUtf8(row.noSignature));
        closeModals();

        // A send that failed without the core's reason: its mark, then "View Error Details".
        Message failed = text(QStringLiteral("lost"), now.toMSecsSinceEpoch(), kMe);
        failed.status = QStringLiteral("failed");
        bind(params(failed));
        QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->geometryNow().statusMark.center());
        testing_support::drainEvents();
        FailureSheetContent* sheet = topModal<FailureSheetContent>();
        ASSERT_NE(sheet, nullptr);
        QTest::mouseClick(sheet->rowWidgets().first(), Qt::LeftButton);
        EXPECT_EQ(labelText("errorText"), QString::fromUtf8(row.unknownError));
        closeModals();
    }
}

}  // namespace
