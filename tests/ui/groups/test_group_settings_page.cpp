// The group settings page on a fake core: what each role sees, the refusals shown, the confirmations,
// the header's edit mode and the reload on the core's group events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "common/event_bus.h"
#include "groups_fixture.h"
#include "l10n/current_localizations.h"
#include "pages/groups/group_settings_page.h"
#include "pages/shell/shell_services.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/list_tile.h"
#include "ui/state_view.h"

namespace {

using Entry = GroupRoleRules::Entry;

// Pushes a settings page for g1 with the given role, slow-mode seconds and pending count, and lets
// it load.
struct SettingsFixture {
    explicit SettingsFixture(const QString& role, int slowMode = 0, int pending = 0) {
        // The answer reads info when called, so filling info after installing it works, and a test
        // can change info before the next reload.
        w.core->answers["storage.getGroupPageInfo"] = [this](const QJsonObject&) {
            return PollsFakeCore::ok(info);
        };
        info = groupPageInfoJson(role, slowMode, pending);
        page = new GroupSettingsPage("g1", "Passed name");
        w.navigator->push(page);
        w.settle();
    }
    // Collects visible tiles by entry index, in enum order, so the list can be compared with
    // entries().
    QList<Entry> shownEntries() const {
        QList<Entry> out;
        for (int i = 0; i < GroupRoleRules::kEntryCount; ++i) {
            if (ListTile* t = page->tile(static_cast<Entry>(i)); t != nullptr && t->isVisible()) {
                out.append(static_cast<Entry>(i));
            }
        }
        return out;
    }
    PollTestWindow w;
    QJsonObject info;
    GroupSettingsPage* page = nullptr;
};

TEST(GroupSettingsPage, EachRoleSeesItsEntries) {
    // "Admin" checks that a capitalised role also gets a member's entries on the page.
    for (const QString role : {"owner", "admin", "member", "Admin"}) {
        SCOPED_TRACE(role.toStdString());
        // With 90 seconds and 100 pending, the owner's slow-mode subtitle reads one minute.
        SettingsFixture f(role, 90, 100);
        EXPECT_EQ(f.shownEntries(), GroupRoleRules::entries(GroupRoleRules::roleOf(role)));
        EXPECT_EQ(f.w.find<QWidget>("headerEdit") != nullptr, role == "owner");
        // Mute is shown for every role, the capitalised one included.
        EXPECT_EQ(f.page->tile(Entry::mute)->isVisible(), true);
        if (role == "owner") {
            EXPECT_EQ(f.page->tile(Entry::slowMode)->subtitle(), l10n().slowModeEveryMinutes(1));
        }
    }
}

// Tab stops at every tile a tap opens and at the mute switch, never at the mute tile itself, which a
// tap does nothing to: a stop there would be one Return that does nothing.
TEST(GroupSettingsPage, TabStopsAtWhatATapOpensAndTheMuteSwitchNotTheMuteRow) {
    SettingsFixture f("member");
    // Focus needs an active window, so the tabbing waits for it.
    f.w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.w.window));
    QWidget* muteRow = f.page->tile(Entry::mute);
    QWidget* muteSwitch = f.w.find<QWidget>("muteSwitch");
    ASSERT_NE(muteSwitch, nullptr);
    QList<QWidget*> stops;
    // Tabs until focus repeats or is lost; 60 bounds the walk if focus never cycles.
    for (int i = 0; i < 60; ++i) {
        // The key goes to the focused widget, or to the window before anything has focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &f.w.window, Qt::Key_Tab);
        QWidget* at = QApplication::focusWidget();
        if (at == nullptr || stops.contains(at)) {
            break;
        }
        stops.append(at);
    }
    EXPECT_TRUE(stops.contains(muteSwitch));
    EXPECT_FALSE(stops.contains(muteRow)) << "the mute row is a stop";
    EXPECT_TRUE(stops.contains(f.page->tile(Entry::leaveGroup)));
}

TEST(GroupSettingsPage, DisbandAndLeaveHaveARedTitleTheOthersThePlainOne) {
    // An owner sees disband and a member sees leave, so both red titles are checked.
    for (const QString role : {"owner", "member"}) {
        SCOPED_TRACE(role.toStdString());
        SettingsFixture f(role);
        const ThemeTokens& t = Theme::of(f.page);
        for (const Entry entry : f.shownEntries()) {
            SCOPED_TRACE(static_cast<int>(entry));
            auto* title = f.page->tile(entry)->findChild<QLabel*>(QStringLiteral("listTileTitle"));
            ASSERT_NE(title, nullptr);
            const bool red = entry == Entry::disbandGroup || entry == Entry::leaveGroup;
            // Red is the theme's error colour; every other shown title uses the body text colour.
            EXPECT_EQ(title->palette().color(QPalette::WindowText), red ? t.error : t.bodyLarge.color);
        }
    }
}

TEST(GroupSettingsPage, AFailedFirstLoadOffersRetryNotTheMembersList) {
    PollTestWindow w;
    int calls = 0;
    w.core->answers["storage.getGroupPageInfo"] = [&](const QJsonObject&) {
        // The first load is refused and later ones are answered as owner, so the retry succeeds.
        return ++calls == 1 ? PollsFakeCore::refused("relay away")
                            : PollsFakeCore::ok(groupPageInfoJson("owner"));
    };
    auto* page = new GroupSettingsPage("g1", "Hikers");
    w.navigator->push(page);
    w.settle();
    auto* error = w.find<StateView>("settingsLoadError");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->message().contains("relay away"));
    // None of the settings is built yet, not even the leave entry.
    EXPECT_EQ(w.find<QWidget>("leaveGroupEntry"), nullptr);
    // Emitting retry starts the second load, which succeeds.
    emit error->retry();
    w.settle();
    EXPECT_EQ(w.find<QWidget>("settingsLoadError"), nullptr);
    // The error view is gone and the owner's disband entry is built.
    EXPECT_NE(w.find<QWidget>("disbandGroupEntry"), nullptr);
    // The role now comes from the loaded info.
    EXPECT_EQ(page->role(), GroupRoleRules::Role::owner);
}

TEST(GroupSettingsPage, ADemotionArrivingAsAnEventTakesTheToolsAway) {
    SettingsFixture f("admin");
    ASSERT_NE(f.page->tile(Entry::manageMembers), nullptr);
    // info now says member, but the page keeps the old role until an event for g1 reloads it.
    f.info = groupPageInfoJson("member");
    // An event for another group leaves this page as it was.
    emitGlobalEvent(GlobalEventType::groupLoadFromDB, QStringLiteral("other-group"));
    f.w.settle();
    EXPECT_NE(f.page->tile(Entry::manageMembers), nullptr);
    // This event is for g1, so the reload reads the member role, drops the member tools and shows
    // leave.
    emitGlobalEvent(GlobalEventType::groupMemberLoadFromDB, QStringLiteral("g1"));
    f.w.settle();
    EXPECT_EQ(f.page->tile(Entry::manageMembers), nullptr);
    EXPECT_NE(f.w.find<QWidget>("leaveGroupEntry"), nullptr);
}

TEST(GroupSettingsPage, RefusalsShowTheRepliesMessage) {
    struct Case {
        const char* method;
        std::function<void(SettingsFixture&)> act;
    };
    const Case cases[] = {
        {"chat.setGroupSlowMode", [](SettingsFixture& f) { runDetached(f.page->setSlowMode(30), "t"); }},
        {"chat.createInviteLink",
         [](SettingsFixture& f) { runDetached(f.page->createLink("open", 86400), "t"); }},
        {"chat.updateGroupInfo",
         [](SettingsFixture& f) {
             // Entering edit mode, changing the name and saving sends the update.
             clickNamed(f.w, "headerEdit");
             f.w.find<QLineEdit>("groupNameField")->setText("New name");
             clickNamed(f.w, "headerSave");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Five seconds of slow mode, so setting 30 is a real change.
        SettingsFixture f("owner", 5);
        f.w.core->answers[c.method] = [](const QJsonObject&) {
            return PollsFakeCore::refused("Not allowed here");
        };
        // Taken before the action: after a refusal, the info and the load count are unchanged, so
        // nothing was reloaded.
        const auto before = f.page->pageInfo();
        const int loads = static_cast<int>(f.w.core->calls("storage.getGroupPageInfo").size());
        c.act(f);
        f.w.settle();
        EXPECT_EQ(f.w.capsule(), "Not allowed here");
        // The refused call is made once and not retried.
        EXPECT_EQ(f.w.core->calls(c.method).size(), 1);
        EXPECT_EQ(f.page->pageInfo(), before);
        EXPECT_EQ(f.w.core->calls("storage.getGroupPageInfo").size(), loads);
        // The settings page stays open after every refusal.
        EXPECT_EQ(f.w.navigator->depth(), 2);
    }
}

TEST(GroupSettingsPage, ALinkWithoutADecodableInvitationOpensNoQr) {
    SettingsFixture f("owner");
    int pushed = 0;
    // Counts every QR page built, whatever its arguments.
    ShellServices::current().qrDisplayPage = [&](auto&&...) -> QWidget* {
        ++pushed;
        return new QWidget();
    };
    f.w.core->answers["chat.createInviteLink"] = [](const QJsonObject&) {
        return PollsFakeCore::ok("corvane://join?x=1");
    };
    // A link without a decodable invitation gives the invalid-QR message and no QR page.
    runDetached(f.page->createLink("open", 0), "t");
    f.w.settle();
    EXPECT_EQ(f.w.capsule(), l10n().invalidQrCode());
    EXPECT_EQ(pushed, 0);
    // The invitation is JSON in unpadded base64url, and the QR content received is that JSON text.
    const QByteArray p = QByteArray(R"({"link_id":"l1","server_group_id":"s1","link_type":"approval"})")
                             .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    f.w.core->answers["chat.createInviteLink"] = [p](const QJsonObject&) {
        return PollsFakeCore::ok("corvane://join?p=" + QString::fromLatin1(p));
    };
    QString subtitle;
    QString qr;
    // Only the subtitle and the QR content are kept.
    ShellServices::current().qrDisplayPage = [&](const QString&, const QString& s, const QString&,
                                                 const QString& q, const QString&, bool) -> QWidget* {
        subtitle = s;
        qr = q;
        return new QWidget();
    };
    runDetached(f.page->createLink("approval", 0), "t");
    f.w.settle();
    // An approval link gets the apply-to-join subtitle.
    EXPECT_EQ(subtitle, l10n().applyToJoin());
    EXPECT_TRUE(qr.startsWith("{\"link_id\""));
    // An expiry of 0 reaches the request as 0.
    EXPECT_EQ(f.w.core->lastAsyncBody("chat.createInviteLink")["expiry_seconds"].toInt(), 0);
    // The defaults, not a saved copy, are put back for later tests.
    ShellServices::current() = ShellServices::defaults();
}

TEST(GroupSettingsPage, LeaveAndDisbandConfirmations) {
    for (const bool disband : {false, true}) {
        SCOPED_TRACE(disband);
        // Disband is tried as an admin and leave as a member, each role's red entry.
        SettingsFixture f(disband ? "admin" : "member");
        const QString method = disband ? "chat.dismissGroup" : "chat.leaveGroup";
        const QString entry = disband ? "disbandGroupEntry" : "leaveGroupEntry";
        emit f.w.find<ListTile>(entry)->tapped();
        f.w.settle();
        // Cancelling sends nothing and keeps the settings on the stack.
        ASSERT_TRUE(clickNamed(f.w, "confirmCancel"));
        EXPECT_TRUE(f.w.core->calls(method).isEmpty());
        EXPECT_EQ(f.w.navigator->depth(), 2);
        // A refusal keeps the dialog open with the reply's message; a second try goes through.
        f.w.core->answers[method] = [](const QJsonObject&) {
            return PollsFakeCore::refused("Owner cannot leave");
        };
        emit f.w.find<ListTile>(entry)->tapped();
        f.w.settle();
        // The refusal keeps the dialog open, so confirmAction is clicked again below without a new
        // tap.
        ASSERT_TRUE(clickNamed(f.w, "confirmAction"));
        EXPECT_EQ(f.w.capsule(), "Owner cannot leave");
        EXPECT_EQ(f.w.core->calls(method).size(), 1);
        f.w.core->answers[method] = [](const QJsonObject&) { return PollsFakeCore::ok(); };
        ASSERT_TRUE(clickNamed(f.w, "confirmAction"));
        EXPECT_EQ(f.w.core->calls(method).size(), 2);
        // The success pops the settings page.
        EXPECT_EQ(f.w.navigator->depth(), 1);
    }
}

// A confirmation dismissed (Escape) while its call is in flight: the call's outcome still counts. A
// success leaves the settings of a group the user is no longer in (with the message a disband gives);
// a refusal is told and the settings stay.
TEST(GroupSettingsPage, LeaveAndDisbandDismissedWhileTheirCallRunsStillActOnItsOutcome) {
    for (const bool disband : {false, true}) {
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(std::string(disband ? "disband" : "leave") + (refused ? ", refused" : ""));
            // Each of the four combinations gets a fresh fixture and window.
            SettingsFixture f(disband ? "admin" : "member");
            const QString method = disband ? "chat.dismissGroup" : "chat.leaveGroup";
            const QString entry = disband ? "disbandGroupEntry" : "leaveGroupEntry";
            if (refused) {
                f.w.core->answers[method] = [](const QJsonObject&) {
                    return PollsFakeCore::refused("Group is busy");
                };
            }
            // The call stays pending until release(), so the dialog can be dismissed while it
            // runs.
            f.w.core->held.insert(method);
            emit f.w.find<ListTile>(entry)->tapped();
            f.w.settle();
            ASSERT_TRUE(clickNamed(f.w, "confirmAction"));
            // Exactly one request is held: the one this confirmation sent.
            ASSERT_EQ(f.w.core->pending.size(), 1);
            QWidget* dialog = f.w.find<QWidget>("confirmAction")->window();
            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : dialog;
            QTest::keyClick(focus, Qt::Key_Escape);
            f.w.settle();
            // Escape closed the dialog, and the settings page is still there.
            ASSERT_EQ(f.w.find<QWidget>("confirmAction"), nullptr) << "the dialog is still open";
            EXPECT_EQ(f.w.navigator->depth(), 2);
            // Lets the held call finish with its answer, ok or refused.
            f.w.core->release();
            f.w.settle();
            if (refused) {
                EXPECT_EQ(f.w.capsule(), "Group is busy");
                EXPECT_EQ(f.w.navigator->depth(), 2);
            } else {
                EXPECT_EQ(f.w.navigator->depth(), 1) << "the settings of a group left stay on screen";
                if (disband) {
                    EXPECT_EQ(f.w.capsule(), l10n().groupDisbandedSuccessfully());
                }
            }
        }
    }
}

TEST(GroupSettingsPage, EditSendsOnlyWhatChanged) {
    SettingsFixture f("owner");
    EXPECT_EQ(f.page->header().name, "Hikers");  // the loaded name, not the opener's
    ASSERT_TRUE(clickNamed(f.w, "headerEdit"));
    auto* name = f.w.find<QLineEdit>("groupNameField");
    auto* description = f.w.find<QPlainTextEdit>("groupDescriptionField");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(description, nullptr);
    // Spaces only: nothing to send, the action reads Done and ends edit mode with the name back.
    name->setText("   ");
    // With no change to send, the action reads Done.
    EXPECT_EQ(f.w.find<QAbstractButton>("headerSave")->text(), l10n().done());
    ASSERT_TRUE(clickNamed(f.w, "headerSave"));
    // Done ends edit mode without calling the core.
    EXPECT_FALSE(f.page->isEditing());
    EXPECT_TRUE(f.w.core->calls("chat.updateGroupInfo").isEmpty());
    // The blank name was dropped and the loaded one is back.
    EXPECT_EQ(f.page->header().name, "Hikers");
    // The description stops at its budget of 3072.
    ASSERT_TRUE(clickNamed(f.w, "headerEdit"));
    // 3100 characters are set and 3072 are kept.
    description->setPlainText(QString(3100, 'a'));
    EXPECT_EQ(description->toPlainText().size(), 3072);
    // A cleared description and a new name make two real changes for the save below.
    description->setPlainText("");
    name->setText("Trail crew");
    // The answer updates info, so the reload after the save shows the new name and the empty
    // description.
    f.w.core->answers["chat.updateGroupInfo"] = [&f](const QJsonObject&) {
        f.info = groupPageInfoJson("owner", 0, 0, "Trail crew", "");
        return PollsFakeCore::ok();
    };
    ASSERT_TRUE(clickNamed(f.w, "headerSave"));
    const QJsonObject body = f.w.core->lastAsyncBody("chat.updateGroupInfo");
    EXPECT_EQ(body["group_name"].toString(), "Trail crew");
    EXPECT_EQ(body["description"].toString(), "");
    // The description is sent even though it is empty; the avatar key is left out because none was
    // chosen.
    EXPECT_FALSE(body.contains("avatar_url"));
    EXPECT_EQ(f.w.capsule(), l10n().groupInfoUpdated());
    // Cancel after a save keeps the saved name, and nothing is resent.
    ASSERT_TRUE(clickNamed(f.w, "headerEdit"));
    // Right after a save nothing differs, so the action reads Done again.
    EXPECT_EQ(f.w.find<QAbstractButton>("headerSave")->text(), l10n().done());
    ASSERT_TRUE(clickNamed(f.w, "headerCancel"));
    EXPECT_EQ(f.page->header().name, "Trail crew");
}

}  // namespace
