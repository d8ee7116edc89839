// When the control that has the keyboard goes away (hidden, disabled or rebuilt by what it started), the
// keyboard stays in the page or dialog it was in: no ring shows, it never lands outside the page, and one
// more Return presses nothing the user did not choose.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

#include "await_task.h"
#include "contacts_window.h"
#include "keyboard_probe.h"
#include "keyboard_screens_fixture.h"
#include "pages/contacts/add_friend_page.h"
#include "pages/security/pin_biometric_page.h"
#include "pages/shell/register_page.h"
#include "recovery_fixture.h"
#include "services/auth_service.h"
#include "ui/bottom_sheet.h"
#include "ui/focus_ring.h"
#include "ui/modal_route.h"
#include "ui/navigator.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// The core refuses a registration with its own words, as the relay does a taken name.
class RefusingCore : public RecoveryFakeCore {
public:
    int registrations = 0;
    QCoro::Task<RespData<QString>> registerAndInit(QVariantMap) override {
        ++registrations;
        co_return RespData<QString>{500, QStringLiteral("nickname taken"), std::nullopt};
    }
};

class KeyboardHandOffTest : public KeyboardScreensFixture {
protected:
    // What the user meets beside every page: a control outside the page's navigator (the rail's avatar,
    // which opens Me), first in the window's Tab order.
    struct Framed {
        QWidget* window = nullptr;
        Navigator* navigator = nullptr;
        int outsidePressed = 0;
    };
    // `window` with the control outside, shown, active, with `page` pushed on `navigator`.
    Framed frame(QWidget* window, Navigator* navigator, QWidget* page) {
        Framed f{window, navigator};
        auto* outside = new QPushButton(QStringLiteral("Me"), window);
        outside->setObjectName(QStringLiteral("outside"));
        outside->setGeometry(0, 0, 40, 40);
        QObject::connect(outside, &QPushButton::clicked, window, [this] { ++framed.outsidePressed; });
        QWidget::setTabOrder(outside, navigator);
        window->show();
        navigator->push(page);
        spinUntil([&] { return !navigator->isAnimating(); }, 3000);
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        drainEvents();
        return f;
    }
    QWidget* contacts(QWidget* page, int relationship) {
        auto w = std::make_shared<ContactsWindow>();
        w->core->details.insert("u-ann", detailData("u-ann", QStringLiteral("Ann"), relationship));
        keep = w;
        framed = frame(&w->window, w->navigator, page);
        return &w->window;
    }
    QWidget* security(QWidget* page) {
        auto w = std::make_shared<SecurityWindow>();
        w->window.resize(480, 800);
        w->navigator->setGeometry(w->window.rect());
        keep = w;
        framed = frame(&w->window, w->navigator, page);
        return &w->window;
    }
    struct SecurityWindow {
        QWidget window;
        Navigator* navigator = new Navigator(&window);
    };
    static QAbstractButton* shownButton(QWidget* scope, const QString& name) {
        QAbstractButton* b = nullptr;
        spinUntil([&] {
            for (auto* c : scope->findChildren<QAbstractButton*>(name)) {
                if (c->isVisible() && c->isEnabled()) {
                    b = c;
                }
            }
            return b != nullptr;
        });
        return b;
    }
    static bool dialogOpenIn(QWidget* window) {
        const auto routes = window->findChildren<ModalRoute*>();
        return std::any_of(routes.begin(), routes.end(), [](const ModalRoute* r) { return r->isVisible(); });
    }
    static void typeInto(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }

    Framed framed;
    std::shared_ptr<RefusingCore> refusing;
};

}  // namespace

TEST_F(KeyboardHandOffTest, WhenTheControlWithTheKeyboardGoesTheKeyboardStaysInItsPageWithoutTheRing) {
    struct Row {
        const char* name;
        std::function<QWidget*()> show;  // shows the page in an active window; returns the window
        std::function<void(QWidget* window)> act;
        // The widget that then has the keyboard: its name, or empty for the page itself.
        QString expected;
        // What one more Return did, when it is right.
        std::function<bool(QWidget* window)> returnDid;
    };
    const std::vector<Row> rows = {
        {"a refused registration",
         [&] {
             refusing = std::make_shared<RefusingCore>();
             installHandler(refusing);
             return security(new RegisterPage());
         },
         [&](QWidget*) {
             typeInto(QStringLiteral("Sam"));
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
             spinUntil([&] { return refusing->registrations == 1; });
             drainEvents();
         },
         QStringLiteral("nicknameField"),
         // Return in the field is Get Started again.
         [&](QWidget* w) {
             return spinUntil([&] { return refusing->registrations == 2; }) &&
                    w->findChild<QWidget*>("getStarted")->isEnabled();
         }},
        {"Add Friend's search by Return", [&] { return contacts(new AddFriendPage(), 0); },
         [&](QWidget* w) {
             typeInto(QStringLiteral("u-ann"));
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
             shownButton(w, "addButton");
             drainEvents();
         },
         QStringLiteral("addFriendSearch"),
         [](QWidget* w) { return shownButton(w, "addButton") != nullptr && !dialogOpenIn(w); }},
        {"a PIN set",
         [&] { return security(new PinBiometricPage()); },
         [&](QWidget* w) {
             QTest::mouseClick(shownButton(w, "setPinRow"), Qt::LeftButton);
             spinUntil([&] { return dialogOpenIn(w); });
             typeInto(QStringLiteral("246810"));
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
             typeInto(QStringLiteral("246810"));
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
             spinUntil([&] { return AuthService::hasPin() && !dialogOpenIn(w); });
             drainEvents();
         },
         {},
         [](QWidget* w) { return !dialogOpenIn(w); }},
        // A sheet opened when nothing has the keyboard gives it, as it closes, to the field typed in
        // last.
        {"a sheet closed after the focus was cleared", [&] { return contacts(new AddFriendPage(), 0); },
         [&](QWidget* w) {
             typeInto(QStringLiteral("u-a"));
             QApplication::focusWidget()->clearFocus();
             auto* content = new QPushButton(QStringLiteral("Choose"));
             content->setObjectName(QStringLiteral("sheetButton"));
             QCoro::Task<QVariant> sheet = BottomSheet::show(w->findChild<AddFriendPage*>(), content);
             spinUntil([&] { return dialogOpenIn(w); });
             // The letters typed straight after Escape arrive before the sheet is taken down: they go on
             // into the field.
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
             typeInto(QStringLiteral("nn"));
             spinUntil([&] { return !dialogOpenIn(w); });
             drainEvents();
         },
         QStringLiteral("addFriendSearch"),
         [](QWidget* w) {
             return w->findChild<QLineEdit*>()->text() == QStringLiteral("u-ann") &&
                    shownButton(w, "addButton") != nullptr;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AuthService::resetForTest();
        installHandler(core);
        QWidget* window = row.show();
        ASSERT_NE(window, nullptr);
        row.act(window);
        settleClosing();
        // The page the keyboard must stay in: the one that shows once the action is over.
        QWidget* page = framed.navigator->top();
        const int depth = framed.navigator->depth();

        QWidget* keyboard = QApplication::focusWidget();
        ASSERT_NE(keyboard, nullptr) << "the keyboard went nowhere";
        if (row.expected.isEmpty()) {
            EXPECT_EQ(keyboard, page) << "the keyboard is at " << whoHas(keyboard).toStdString();
        } else {
            EXPECT_EQ(keyboard->objectName(), row.expected)
                << "the keyboard is at " << whoHas(keyboard).toStdString();
        }
        EXPECT_TRUE(page->isAncestorOf(keyboard) || keyboard == page)
            << "the keyboard left the page for " << whoHas(keyboard).toStdString();
        EXPECT_FALSE(FocusRing::shown(keyboard)) << "a ring shows on " << whoHas(keyboard).toStdString();

        QTest::keyClick(keyboard, Qt::Key_Return);
        settleClosing();
        EXPECT_TRUE(row.returnDid(window));
        EXPECT_EQ(framed.navigator->depth(), depth) << "Return left the page or opened another";
        EXPECT_EQ(framed.navigator->top(), page);
        EXPECT_EQ(framed.outsidePressed, 0) << "Return pressed the control outside the page";

        drainEvents();
        keep.reset();
        refusing.reset();
        drainEvents();
    }
}
