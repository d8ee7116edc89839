/*
 * Drives the call screens through CallsWindowFixture. Each case pushes a call page from
 * ShellServices over a page beneath it, then steers the call with fake core events, fake media
 * failures, taps and key presses. It checks the navigator's depth, the service's state, the
 * messages collected in errors and infos, and the lines in fakeCore.sent. CallPagesInColumns
 * repeats the back behaviour on the right panel of a wide home page, where the call is placed from
 * a chat.
 */
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

#include "calls_fixture.h"
#include "common/global.h"
#include "common/global_event.h"
#include "idle_probe.h"
#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"
#include "models/user.h"
#include "pages/calls/active_call_bar.h"
#include "pages/calls/animated_press_button.h"
#include "pages/calls/call_page.h"
#include "pages/calls/call_page_state.h"
#include "pages/calls/incoming_call_overlay.h"
#include "pages/shell/home_page.h"
#include "ring_pixels.h"
#include "tab_walk.h"
#include "theme/theme.h"
#include "ui/bottom_sheet.h"
#include "ui/focus_ring.h"
#include "ui/modal_route.h"
#include "widgets/avatar_sources.h"
#include "widgets/general_avatar.h"

namespace {

// findChildren also returns hidden buttons, so this lists the buttons a screen has built, not the
// ones that show. Sorting removes any dependence on creation order.
QStringList buttons(QWidget* page) {
    QStringList out;
    for (auto* b : page->findChildren<AnimatedPressButton*>()) {
        out.append(b->objectName());
    }
    out.sort();
    return out;
}

// The desktop's back gestures, each sent where the user would make it.
struct BackGesture {
    const char* name;
    std::function<void(QWidget*)> send;
};
// Built once. Each gesture is sent to the widget given, and the mouse back button is clicked at
// that widget's centre.
const std::vector<BackGesture>& backGestures() {
    static const std::vector<BackGesture> gestures = {
        {"Escape", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"Alt+Left", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Left, Qt::AltModifier); }},
        {"mouse back", [](QWidget* w) { QTest::mouseClick(w, Qt::BackButton, {}, w->rect().center()); }},
    };
    return gestures;
}

// Waits until `done`, with the deletions the screens post for themselves carried out; false after 3 s.
bool settlesUntil(const std::function<bool()>& done) {
    // Screens delete themselves with deleteLater, and a QPointer only turns null once that
    // deletion runs. Deferred deletes are therefore sent on every pass. This returns false after
    // 3000 ms without failing, so callers check the result with their own expectations.
    return testing_support::spinUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return done();
        },
        3000);
}

// A separate press and release at the centre, then a drain, so the button's handlers have run
// before the next assertion.
void tap(QWidget* w) {
    QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
    QTest::mouseRelease(w, Qt::LeftButton, {}, w->rect().center());
    testing_support::drainEvents();
}

class CallPages : public ::testing::Test, public CallsWindowFixture {
protected:
    // The blank page is depth 1, standing for the chat the call was placed from. A width of 420
    // gives the narrow layout.
    void SetUp() override {
        navigator->push(new QWidget());
        show(420, 800);
    }
    QString status(QWidget* page) { return page->findChild<QLabel*>("callStatus")->text(); }
};

TEST_F(CallPages, ANonFriendClosesOnlyTheCallScreenWithTheCapsule) {
    // With this relationship, the service refuses the call before anything reaches the core. Only
    // the call screen closes, one error is reported, and nothing is sent.
    fakeCore.relationship = {0, 2, true};
    navigator->push(ShellServices::current().callPage("bob", "Bob", false, false, false));
    testing_support::drainEvents();
    EXPECT_EQ(navigator->depth(), 1) << "the chat beneath stays";
    EXPECT_EQ(errors, QStringList{"You can only call friends"});
    EXPECT_TRUE(fakeCore.sent.isEmpty());
}

// A call that cannot begin closes its screen at once and says why in the user's words, whichever road
// it fails on, and tells it once (the banner's overlay keeps quiet while the screen is open); no offer
// reaches the peer. The fake media fail as the engine's do.
TEST_F(CallPages, ACallThatCannotBeginClosesItsScreenAndSaysWhy) {
    IncomingCallOverlay overlay(&window, &service());
    // `arrange` sets up one failure. `told` is the only error expected, and `offerRefused` marks
    // the one road where an offer does reach the core before it refuses.
    struct Road {
        const char* name;
        const char* language;
        std::function<void()> arrange;
        QString told;
        bool offerRefused = false;
    };
    // The engine refuses the far side's description while the offer is being made.
    const auto farSideRefused = [this](bool offer) {
        // Installs a media hook that, at the "offer" step, reports the far side's description
        // refused. The flag says whether that description was an offer or an answer.
        return [this, offer] {
            media->hook = [this, offer](const char* step) {
                if (std::string(step) == "offer") {
                    emit media->remoteDescriptionRefused(media->current, offer);
                }
            };
        };
    };
    const std::vector<Road> roads = {
        {"no microphone", "en", [this] { media->microphoneFails = true; }, "No microphone found"},
        {"no microphone, in Japanese", "ja", [this] { media->microphoneFails = true; },
         "マイクが見つかりません"},
        {"no engine", "en",
         [this] {
             media->failAt = "peer";
             media->failure = "webrtcbin is missing";
         },
         "The call could not start: webrtcbin is missing"},
        {"the pipeline fails", "en",
         [this] {
             media->hook = [this](const char* step) {
                 if (std::string(step) == "offer") {
                     emit media->connectionLost(media->current,
                                                "the media pipeline failed: Could not open device.");
                 }
             };
         },
         "The call could not start: the media pipeline failed: Could not open device."},
        {"the core refuses the offer", "en", [this] { fakeCore.offerRefusal = "unknown call"; },
         "The call could not start: unknown call", true},
        // The client's own reasons are the catalogue's, in every language; only the engine's and the
        // core's words above are passed on as they came.
        {"the friendship cannot be read, in Japanese", "ja",
         [this] {
             fakeCore.relationship = {0, std::nullopt, false};
         },
         "通話を開始できませんでした: 友達関係を確認できませんでした"},
        {"no engine on this machine, in Korean", "ko",
         [this] {
             media->failAt = "peer";
             media->failure = "call media are not available";
             media->unavailable = true;
         },
         "통화를 시작할 수 없습니다: 이 컴퓨터에서는 통화를 사용할 수 없습니다"},
        {"the far side's answer refused, in Spanish", "es", farSideRefused(false),
         "No se pudo iniciar la llamada: se rechazó la respuesta del otro lado"},
        {"the far side's offer refused, in Traditional Chinese", "zh_TW", farSideRefused(true),
         "無法開始通話：無法接受對方的通話請求"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // The language is set before the page is built, so the failure message comes out in that
        // language.
        setCurrentLocalizations(localizationsForLanguageSetting(QString::fromLatin1(road.language), {}));
        road.arrange();
        QPointer<QWidget> page = ShellServices::current().callPage("bob", "Bob", false, false, false);
        navigator->push(page);
        // Waits for both the screen's deletion and the return to idle. The expectations below then
        // report whichever of the two did not happen.
        settlesUntil([&] { return page.isNull() && service().state() == calls::CallState::idle; });
        EXPECT_TRUE(page.isNull()) << "the screen stayed open";
        EXPECT_EQ(navigator->depth(), 1) << "the chat beneath stays";
        EXPECT_EQ(errors, QStringList{road.told});
        // Only the road whose core refuses the offer sees one "signal offer" line; every other
        // road fails before any offer is sent.
        EXPECT_EQ(fakeCore.sent.filter("signal offer").size(), road.offerRefused ? 1 : 0);
        // Every failure switch is reset here, so each road starts from a call that would succeed
        // and fails only through its own `arrange`.
        errors.clear();
        fakeCore.sent.clear();
        fakeCore.offerRefusal.reset();
        // Restores the relationship the other roads need to pass the friend check, which the
        // friendship road broke.
        fakeCore.relationship = {0, 1, true};
        media->unavailable = false;
        media->microphoneFails = false;
        media->failAt.clear();
        media->hook = nullptr;
    }
    // Switches back to English, so any later test in the same process gets English messages.
    setCurrentLocalizations(localizationsForLanguageSetting(u"en", {}));
}

// Put away before it failed, the call is told about above whatever screen shows.
TEST_F(CallPages, ACallThatFailsWithItsScreenPutAwayIsToldOverTheWindow) {
    IncomingCallOverlay overlay(&window, &service());
    QPointer<QWidget> page = ShellServices::current().callPage("bob", "Bob", false, false, false);
    navigator->push(page);
    testing_support::drainEvents();
    // Escape puts the screen away while the call is still outgoing, so the failure that follows
    // arrives with no call screen open.
    QTest::keyClick(page, Qt::Key_Escape);
    settlesUntil([&] { return page.isNull(); });
    ASSERT_TRUE(page.isNull());
    ASSERT_EQ(service().state(), calls::CallState::outgoing);
    // Uses the fake media's current call, so the loss is taken as belonging to the call under way.
    emit media->connectionLost(media->current, "the media pipeline failed");
    testing_support::drainEvents();
    EXPECT_EQ(service().state(), calls::CallState::idle);
    EXPECT_EQ(errors, QStringList{"The call could not start: the media pipeline failed"});
}

// Answering without a microphone says so and declines: the caller hears it declined at once.
TEST_F(CallPages, AnAnswerWithoutAMicrophoneClosesTheScreenAndDeclines) {
    IncomingCallOverlay overlay(&window, &service());
    // Set before the ring, so the failure happens only when Accept is tapped.
    media->microphoneFails = true;
    ring("audio");
    QPointer<QWidget> page = ShellServices::current().callPage("carol", "Carol", false, true, false);
    navigator->push(page);
    testing_support::drainEvents();
    tap(page->findChild<AnimatedPressButton*>("callAccept"));
    settlesUntil([&] { return page.isNull(); });
    EXPECT_TRUE(page.isNull()) << "the screen rang on";
    EXPECT_EQ(service().state(), calls::CallState::idle);
    EXPECT_EQ(errors, QStringList{"No microphone found"});
    // The decline is logged first and then signalled to the caller; this order and the exact text
    // are part of the contract.
    EXPECT_EQ(fakeCore.sent, (QStringList{"log declined carol audio 0", "signal reject carol audio "}));
}

// A video call without a camera goes on as a voice call, and says so.
TEST_F(CallPages, AVideoCallWithoutACameraSaysItGoesOnAsAVoiceCall) {
    // No camera: the video call carries on with its media type downgraded to audio, and the user
    // gets an info message, not an error.
    media->cameras = 0;
    auto* page = ShellServices::current().callPage("bob", "Bob", true, false, false);
    navigator->push(page);
    testing_support::drainEvents();
    EXPECT_EQ(infos, QStringList{"No camera found: the call goes on as a voice call"});
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(navigator->depth(), 2) << "the call goes on";
    EXPECT_EQ(service().state(), calls::CallState::outgoing);
    EXPECT_EQ(service().mediaType(), "audio");
}

// The call screen shows the peer's picture as his chat's header does, and follows a new one.
TEST_F(CallPages, TheCallScreenShowsThePeersPictureAndFollowsANewOne) {
    // Two solid 64×64 pictures, red and blue, saved to a temporary folder and keyed by the URL a
    // user's avatarUrl would carry.
    QTemporaryDir dir;
    QHash<QString, QString> files;
    for (const auto& [name, colour] :
         {std::pair{"first", QColor(200, 30, 30)}, {"second", QColor(30, 30, 200)}}) {
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(colour);
        const QString file = dir.filePath(QString::fromLatin1(name) + ".png");
        ASSERT_TRUE(picture.save(file));
        files.insert(QStringLiteral("file:///avatars/%1").arg(QString::fromLatin1(name)), file);
    }
    // The core library's record of each downloaded picture.
    GeneralAvatar::setSources({[&](const QString& key) -> std::optional<QString> {
                                   // Matches the requested key against userAvatarPathKey of each
                                   // URL and returns that picture's file; any other key finds
                                   // nothing.
                                   for (auto it = files.cbegin(); it != files.cend(); ++it) {
                                       if (key == userAvatarPathKey(it.key())) {
                                           return it.value();
                                       }
                                   }
                                   return std::nullopt;
                               },
                               [](const QString&) {}});
    // A scope guard: its deleter runs whenever the test leaves, including an early ASSERT return,
    // and clears the avatar sources. `this` is only there to make the pointer non-null so the
    // deleter is called.
    const std::unique_ptr<void, void (*)(void*)> restore(this, [](void*) { GeneralAvatar::setSources({}); });
    UserSimpleInfo bob;
    bob.userId = "bob";
    bob.nickname = "Bob";
    bob.avatarUrl = "file:///avatars/first";
    core->users.insert("bob", bob);
    auto* page = ShellServices::current().callPage("bob", "Bob", false, false, false);
    navigator->push(page);
    // Samples pixel (48, 48) of the avatar as currently painted. It returns an invalid colour
    // while no avatar exists yet.
    const auto middle = [&] {
        auto* avatar = page->findChild<GeneralAvatar*>();
        return avatar != nullptr ? avatar->grab().toImage().pixelColor(48, 48) : QColor();
    };
    EXPECT_TRUE(testing_support::spinUntil([&] { return middle() == QColor(200, 30, 30); }, 5000))
        << middle().name().toStdString();

    bob.avatarUrl = "file:///avatars/second";
    core->users.insert("bob", bob);
    // After the user record changes, this event should make the screen load the new picture. The
    // check below allows five seconds for the file to be read and painted.
    emitGlobalEvent(GlobalEventType::userReloadUserInfo, QStringLiteral("bob"));
    EXPECT_TRUE(testing_support::spinUntil([&] { return middle() == QColor(30, 30, 200); }, 5000))
        << middle().name().toStdString();
    // Only one avatar is found, so the new picture replaced the old one rather than adding a
    // second.
    EXPECT_EQ(page->findChildren<GeneralAvatar*>().size(), 1);
}

// A ringing screen offers Accept and Decline. Accepting connects the call and swaps in the
// connected controls, with the clock starting at 00:00. Hanging up pops the screen.
TEST_F(CallPages, RingingShowsTwoButtonsThenTheCallsOwn) {
    ring("audio");
    auto* page = ShellServices::current().callPage("carol", "Carol", false, true, false);
    navigator->push(page);
    testing_support::drainEvents();
    EXPECT_EQ(buttons(page), (QStringList{"callAccept", "callDecline"}));
    EXPECT_TRUE(page->findChild<QWidget*>("callCollapse")->isVisible());
    EXPECT_EQ(status(page), "Incoming call");
    tap(page->findChild<AnimatedPressButton*>("callAccept"));
    EXPECT_EQ(service().state(), calls::CallState::connected);
    EXPECT_EQ(buttons(page), (QStringList{"callHangUp", "callMute", "callSpeaker"}));
    EXPECT_EQ(status(page), "00:00");
    tap(page->findChild<AnimatedPressButton*>("callHangUp"));
    EXPECT_EQ(navigator->depth(), 1) << "the screen closes itself when the call ends";
}

// Only the accept button pulses: a screen without it (answered, placed by us, resumed) runs nothing
// but its one-second clock, or a voice call would wake the window sixty times a second throughout.
TEST_F(CallPages, OnlyARingingScreenPulses) {
    using testing_support::runningAnimations;
    // runningAnimations counts every running animation under the page, including the accept
    // button's pulse.
    ring("audio");
    auto* page = ShellServices::current().callPage("carol", "Carol", false, true, false);
    navigator->push(page);
    testing_support::drainEvents();
    EXPECT_EQ(runningAnimations(page).size(), 1) << "the accept button pulses while the call rings";
    tap(page->findChild<AnimatedPressButton*>("callAccept"));
    ASSERT_EQ(service().state(), calls::CallState::connected);
    EXPECT_EQ(runningAnimations(page), QStringList());
    // Hangs up so the service is idle again and connectOutgoing can place a fresh call below.
    tap(page->findChild<AnimatedPressButton*>("callHangUp"));

    connectOutgoing();
    auto* resumed = ShellServices::current().callPage("bob", "Bob", false, false, true);
    navigator->push(resumed);
    testing_support::drainEvents();
    EXPECT_EQ(runningAnimations(resumed), QStringList());
}

TEST_F(CallPages, AVideoCallHasFiveButtonsAndOneCameraCannotSwitch) {
    connectOutgoing("video");
    auto* page = ShellServices::current().callPage("bob", "Bob", true, false, true);
    navigator->push(page);
    testing_support::drainEvents();
    EXPECT_EQ(buttons(page),
              (QStringList{"callCamera", "callHangUp", "callMute", "callSpeaker", "callSwitchCamera"}));
    // With the camera count the fixture leaves, switching is disabled; the gallery raises the
    // count to 2 to show it enabled.
    EXPECT_FALSE(page->findChild<AnimatedPressButton*>("callSwitchCamera")->isEnabled());
}

TEST_F(CallPages, AResumedCallShowsTheTimeSinceItConnected) {
    connectOutgoing();
    // 4503'000 ms is 4503 s, or 75 min 3 s, which elapsedText shows as 75:03. Its argument is in
    // seconds, as the 4500 → "75:00" check shows.
    fakeCore.now += 4503'000;
    auto* page = ShellServices::current().callPage("bob", "Bob", false, false, true);
    navigator->push(page);
    testing_support::drainEvents();
    EXPECT_EQ(status(page), "75:03");
    // The two lines are the ones connectOutgoing already caused; resuming must add none.
    EXPECT_TRUE(fakeCore.sent.count() == 2) << "resuming places no new call";
    EXPECT_EQ(CallPageState::elapsedText(4500), "75:00");
}

TEST_F(CallPages, TheBannerStaysAboveALaterDialogAndWaitsForTheLockScreen) {
    IncomingCallOverlay overlay(&window, &service());
    // While the lock screen shows, a ringing call keeps the banner hidden. After unlocking, the
    // test calls refresh itself before checking.
    Global::setLockScreenShowing(true);
    ring();
    EXPECT_FALSE(overlay.isVisible()) << "never above the lock screen";
    Global::setLockScreenShowing(false);
    overlay.refresh();
    ASSERT_TRUE(overlay.isVisible());
    auto* dialog = new QWidget(&window);
    dialog->setGeometry(window.rect());
    dialog->show();
    testing_support::drainEvents();
    // Siblings are painted in child order, so the banner must sit after the dialog even though the
    // dialog was shown later.
    const auto children = window.children();
    EXPECT_GT(children.indexOf(&overlay), children.indexOf(dialog)) << "the banner is drawn last";
    // A tap opens the call screen on the root navigator and hides the banner.
    tap(overlay.banner());
    EXPECT_FALSE(overlay.isVisible());
    ASSERT_EQ(navigator->depth(), 2);
    EXPECT_EQ(navigator->top()->objectName(), "callPage");
    // The dialog is a child of the window and would outlive the test body, so it is deleted here.
    delete dialog;
}

TEST_F(CallPages, TheBannerPulsesOnlyWhileACallRings) {
    using testing_support::armedTimers;
    using testing_support::runningAnimations;
    IncomingCallOverlay overlay(&window, &service());
    testing_support::drainEvents();
    // With no call, nothing under the window animates and the overlay arms no timer; otherwise an
    // idle window would keep waking.
    EXPECT_EQ(runningAnimations(&window), QStringList()) << "no call: nothing moves";
    EXPECT_EQ(armedTimers(&overlay), QStringList());

    ring();
    ASSERT_TRUE(overlay.isVisible());
    EXPECT_TRUE(overlay.banner()->isPulsing());

    // Rejecting ends the ring, and the pulse and any timer behind it must stop with it.
    service().rejectCall();
    testing_support::drainEvents();
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(runningAnimations(&window), QStringList()) << "the ring is over: the pulse stops with it";
    EXPECT_EQ(armedTimers(&overlay), QStringList());
}

TEST_F(CallPages, TheBarAfterBackReopensTheCallWithoutANewOffer) {
    // The bar is parented to the page beneath, so that page owns and deletes it.
    auto* bar = new ActiveCallBar(navigator->pageAt(0));
    auto* page = ShellServices::current().callPage("bob", "Bob", false, false, false);
    navigator->push(page);
    testing_support::drainEvents();
    EXPECT_FALSE(bar->isVisible()) << "hidden while the call screen is open";
    navigator->pop();
    ASSERT_EQ(service().state(), calls::CallState::outgoing);
    // The page beneath is checked with isVisibleTo, so the test waits until the bar would show
    // whenever that page shows.
    settlesUntil([&] { return bar->isVisibleTo(navigator->pageAt(0)); });
    EXPECT_TRUE(bar->isVisibleTo(navigator->pageAt(0))) << "the bar shows once the screen is gone";
    // Records how many lines were sent, so reopening the screen from the bar can be shown to send
    // no new offer.
    const int offers = fakeCore.sent.count();
    tap(bar);
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_EQ(fakeCore.sent.count(), offers);
    // The far side hangs up; the bar must hide once the call ends.
    service().onGlobalEvent(
        {GlobalEventType::callHangup, QVariant::fromValue(QJsonObject{{"call_id", calls_testing::kId}})});
    testing_support::drainEvents();
    EXPECT_FALSE(bar->isVisibleTo(navigator->pageAt(0))) << "the bar goes when the call ends";
}

// A call screen that fills the window is left with the back action, and the call goes on: its bar
// shows once the screen has gone, and the screen opened again from the bar is left the same way.
TEST_F(CallPages, TheBackActionLeavesAConnectedCallScreenAndKeepsTheCall) {
    auto* bar = new ActiveCallBar(navigator->pageAt(0));
    const auto barShows = [&] {
        return settlesUntil([&] { return bar->isVisibleTo(navigator->pageAt(0)); });
    };
    for (const BackGesture& back : backGestures()) {
        SCOPED_TRACE(back.name);
        ring("audio");
        auto* page = ShellServices::current().callPage("carol", "Carol", false, true, false);
        navigator->push(page);
        testing_support::drainEvents();
        tap(page->findChild<AnimatedPressButton*>("callAccept"));
        ASSERT_EQ(service().state(), calls::CallState::connected);

        // The gesture goes to the status label, a child of the screen, as a user's key or click
        // would. A key the label does not use travels up to the screen.
        back.send(page->findChild<QLabel*>("callStatus"));
        EXPECT_EQ(navigator->depth(), 1) << "the answered call's screen is left";
        EXPECT_EQ(service().state(), calls::CallState::connected) << "leaving it does not end the call";
        EXPECT_TRUE(barShows()) << "the bar shows once the screen is gone";

        tap(bar);
        ASSERT_EQ(navigator->depth(), 2);
        // The second time, the gesture goes to the reopened screen itself.
        back.send(navigator->top());
        EXPECT_EQ(navigator->depth(), 1) << "the screen opened from the bar is left too";
        EXPECT_EQ(service().state(), calls::CallState::connected);
        EXPECT_TRUE(barShows());

        // Ends the call so the next gesture's ring starts from idle.
        service().hangUp();
        testing_support::drainEvents();
        ASSERT_EQ(service().state(), calls::CallState::idle);
    }
}

// Ringing, the back action does what the collapse button does: the call rings on in its banner.
TEST_F(CallPages, TheBackActionOnARingingScreenHandsTheCallBackToItsBanner) {
    IncomingCallOverlay overlay(&window, &service());
    ring();
    tap(overlay.banner());
    ASSERT_EQ(navigator->depth(), 2);
    ASSERT_FALSE(overlay.isVisible());
    QTest::keyClick(navigator->top(), Qt::Key_Escape);
    testing_support::drainEvents();
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(service().state(), calls::CallState::incoming);
    overlay.refresh();
    EXPECT_TRUE(overlay.isVisible()) << "the banner is back";
}

// The ringing screen as the user meets it, opened from the banner: Tab reaches Accept, and its mark goes
// round the disc as a circle, cut by nothing around it, in both themes.
TEST_F(CallPages, TabOnTheRingingScreenMarksAcceptWithARoundRing) {
    // The overlay is rebuilt in each pass, so each theme starts with a fresh banner.
    for (const Theme::Mode mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
        Theme::setMode(mode);
        SCOPED_TRACE(mode == Theme::Mode::Dark ? "dark" : "light");
        IncomingCallOverlay overlay(&window, &service());
        ring();
        tap(overlay.banner());
        ASSERT_EQ(navigator->depth(), 2);
        // The screen slid in (the accept button's pulse goes on for as long as the call rings).
        ASSERT_TRUE(testing_support::spinUntil([&] {
            // Only the navigator's direct child animations are the slide. The accept button's
            // pulse sits deeper and runs for as long as the call rings, so waiting on it would
            // never end.
            const auto slides = navigator->findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly);
            return std::none_of(slides.begin(), slides.end(), [](const QAbstractAnimation* a) {
                return a->state() == QAbstractAnimation::Running;
            });
        }));
        // Tab only moves the keyboard within an active window, so activation is awaited before
        // walking.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QWidget* accept = testing_support::tabUntil(
            &window, [](QWidget* w) { return w->objectName() == QLatin1String("callAccept"); });
        ASSERT_NE(accept, nullptr) << "Tab never reaches Accept";
        ASSERT_TRUE(FocusRing::shown(accept));
        testing_support::drainEvents();
        // The button and some room around it, as the window shows them.
        const QRect around =
            QRect(accept->mapTo(&window, QPoint()), accept->size()).adjusted(-12, -12, 12, 12);
        // The crop adds 12 px on each side of the button. ringIsRound needs ring-coloured pixels
        // in every eighth of the turn, all at about one distance from the crop's centre, so
        // anything else ring-coloured in this area fails the check.
        const QImage shot = window.grab().toImage().copy(around);
        EXPECT_TRUE(testing_support::ringIsRound(shot, QRectF(shot.rect()).center(),
                                                 Theme::of(accept).focusRing.color))
            << "the mark round Accept is not a whole circle";
        // Rejecting closes the screen. Waiting for depth 1 makes sure the next theme starts with
        // only the page beneath.
        service().rejectCall();
        settlesUntil([&] { return navigator->depth() == 1; });
        ASSERT_EQ(navigator->depth(), 1);
    }
    // Returns to the light theme, so tests that run afterwards in the same process do not inherit
    // dark.
    Theme::setMode(Theme::Mode::Light);
}

// The three columns: a call placed from a chat in the right panel lies on that panel's navigator. The
// back keys, sent where the keyboard is, leave it there as they do full-window, and so does the
// collapse button of the ringing outgoing screen; the call goes on and the chat is back.
class CallPagesInColumns : public ::testing::Test, public CallsWindowFixture {
protected:
    // The current user is set before the home page is built. A width of 1280 gives the
    // three-column layout, and the window is made active so key presses reach the focused widget.
    void SetUp() override {
        User me;
        me.userId = QStringLiteral("call-pages-user");
        CurrentUser::set(me);
        home = new HomePage();
        navigator->push(home);
        show(1280, 800);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Clears the user this fixture set, so no later test sees it.
    void TearDown() override { Global::setCurrentUser(std::nullopt); }
    // A chat in the right panel whose composer has the keyboard, and the call screen it opens from its
    // options sheet, as the chat does.
    QWidget* placeCallFromAChat() {
        // Gives the composer the keyboard, so the back keys are sent to the same widget the user's
        // focus would be on.
        chat = new QWidget();
        auto* composer = new QLineEdit(chat);
        home->rightPanel()->push(chat);
        testing_support::drainEvents();
        composer->setFocus();
        auto* voiceCall = new QLabel(QStringLiteral("Voice Call"));
        // Opens the options sheet and closes it with the voice-call choice, as the chat does,
        // before the call screen is pushed onto the same right panel.
        auto options = BottomSheet::show(chat, voiceCall);
        testing_support::drainEvents();
        ModalRoute::of(voiceCall)->close(QStringLiteral("optionVoiceCall"));
        testing_support::drainEvents();
        QWidget* call = ShellServices::current().callPage("bob", "Bob", false, false, false);
        home->rightPanel()->push(call);
        testing_support::drainEvents();
        return call;
    }
    // Falls back to the window when no widget has the keyboard, so a gesture always has a target.
    QWidget* keyboard() {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr ? focus : &window;
    }
    HomePage* home = nullptr;
    QWidget* chat = nullptr;
};

TEST_F(CallPagesInColumns, TheBackKeysAndTheCollapseButtonLeaveACallInTheRightPanel) {
    // Escape and Alt+Left from the shared list, plus the collapse button; the mouse back gesture
    // is not part of this set.
    const std::vector<BackGesture> leave = {
        backGestures()[0],
        backGestures()[1],
        {"collapse", [](QWidget* call) { tap(call->findChild<QWidget*>("callCollapse")); }},
    };
    for (const BackGesture& back : leave) {
        SCOPED_TRACE(back.name);
        QPointer<QWidget> call = placeCallFromAChat();
        ASSERT_EQ(home->rightPanel()->top(), call.data());
        ASSERT_EQ(service().state(), calls::CallState::outgoing);
        auto* collapse = call->findChild<QWidget*>("callCollapse");
        ASSERT_NE(collapse, nullptr);
        EXPECT_TRUE(collapse->isVisible()) << "the outgoing screen can be put away while it rings";

        // Collapse is tapped on the call screen's own button, while the keys go to whatever has
        // the keyboard.
        back.send(std::string(back.name) == "collapse" ? call.data() : keyboard());
        settlesUntil([&] { return call.isNull(); });
        EXPECT_TRUE(call.isNull()) << "the call screen is still open";
        EXPECT_EQ(home->rightPanel()->top(), chat);
        EXPECT_EQ(service().state(), calls::CallState::outgoing) << "leaving the screen ended the call";
        service().hangUp();
        testing_support::drainEvents();
        ASSERT_EQ(service().state(), calls::CallState::idle);
        // Pops back to the right panel's first page, so the next pass pushes a fresh chat.
        home->rightPanel()->popUntilFirst();
        testing_support::drainEvents();
    }
}

}  // namespace
