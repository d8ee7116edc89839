// Renders the group screens with a fake core into PNG files, in both themes and both layouts, for
// looking at them: groups_gallery <output folder>.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>

#include "groups_fixture.h"
#include "pages/groups/create_chat_page.h"
#include "pages/groups/group_admin_manage_page.h"
#include "pages/groups/group_banned_members_page.h"
#include "pages/groups/group_join_requests_page.h"
#include "pages/groups/group_list_page.h"
#include "pages/groups/group_member_manage_page.h"
#include "pages/groups/group_settings_page.h"
#include "pages/groups/invite_link_sheet.h"
#include "pages/groups/invite_member_page.h"
#include "pages/groups/join_group_preview_page.h"
#include "pages/groups/member_list_model.h"
#include "pages/groups/member_list_pane.h"
#include "pages/groups/my_group_applications_page.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/filled_text_field.h"
#include "ui/list_tile.h"
#include "widgets/contacts/contact_selector_widget.h"

namespace {

// Fills the fake core's answer table for one member role. Each asynchronous method maps to a
// lambda that builds its JSON, and onSync answers the synchronous calls. shoot calls this on every
// fresh window before any page is pushed, and a caller's own answers run afterwards, so they can
// replace any entry set here.
void fill(PollsFakeCore& core, const QString& role) {
    // The role is captured by value, because the lambda outlives this call. Page info always
    // carries a slow mode of 90 and 120 pending requests, with a description that spans two lines.
    core.answers["storage.getGroupPageInfo"] = [role](const QJsonObject&) {
        return PollsFakeCore::ok(
            groupPageInfoJson(role, 90, 120, "Weekend Hikers",
                              "Trails every Saturday, meet at 8 at the station.\nBring water."));
    };
    core.answers["storage.http.getGroupMemberList"] = [](const QJsonObject&) {
        // Owner and admin come first, then 40 plain members, so the list runs well past one screen
        // in both window sizes.
        QJsonArray rows{memberJson("u-o", "Olga Petrova", "owner"), memberJson("u-a", "Adam Reyes", "admin")};
        static const QStringList names{"Bea", "Cid Moreau", "Dee", "Eli Okafor", "Fay", "Gus", "Hana Sato"};
        for (int i = 0; i < 40; ++i) {
            // Names cycle through the seven and the index suffix keeps each one distinct: i = 8
            // picks names[1] and gives "Cid Moreau8" with id u-8. The ids u-0 to u-39 are the ones
            // the selection shots toggle, such as u-3.
            rows.append(
                memberJson(QStringLiteral("u-%1").arg(i), names[i % names.size()] + QString::number(i)));
        }
        return PollsFakeCore::ok(rows);
    };
    // The request body is not looked at. Two banned members come back, and banned_selected later
    // toggles the second, u-y.
    core.answers["storage.http.getBannedGroupMembers"] = [](const QJsonObject& b) {
        Q_UNUSED(b);
        return PollsFakeCore::ok(QJsonArray{memberJson("u-x", "Xan"), memberJson("u-y", "Yul Brenner")});
    };
    // The time is read once, so every request time in this table is measured from the same
    // instant; the lambdas capture it by value.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    core.answers["chat.getPendingJoinRequests"] = [now](const QJsonObject&) {
        // Three requests: one an hour old with a long requester id, one a day old whose requester
        // onSync names, and one with no id and a time of 0.
        return PollsFakeCore::ok(QJsonArray{
            QJsonObject{
                {"id", 1}, {"requester_id", "u-7f3a9c2e41d84b6a9e05"}, {"request_time", now - 3'600'000}},
            QJsonObject{{"id", 2}, {"requester_id", "u-ivy"}, {"request_time", now - 86'400'000}},
            QJsonObject{{"requester_id", "u-old"}, {"request_time", 0}}});
    };
    // One application for each status, approved, pending and rejected. applications_selecting
    // long-presses g2, the pending one.
    core.answers["chat.getMyGroupApplications"] = [now](const QJsonObject&) {
        return PollsFakeCore::ok(QJsonArray{QJsonObject{{"group_name", "Weekend Hikers"},
                                                        {"local_group_id", "g1"},
                                                        {"status", "approved"},
                                                        {"request_time", now - 7'200'000}},
                                            QJsonObject{{"group_name", "Night Owls Book Club"},
                                                        {"local_group_id", "g2"},
                                                        {"status", "pending"},
                                                        {"request_time", now - 60'000}},
                                            QJsonObject{{"group_name", "Chess"},
                                                        {"local_group_id", "g3"},
                                                        {"status", "rejected"},
                                                        {"request_time", 0}}});
    };
    // The answer depends only on words in link_json. Any link containing "dead" is refused with
    // the message. One containing "approval" gets the approval type and expires a week after now
    // (7 × 86,400,000 = 604,800,000 ms). Any other link is open, with an expire_time of 0.
    core.answers["chat.getInviteLinkInfo"] = [now](const QJsonObject& body) {
        const QString json = body["link_json"].toString();
        if (json.contains("dead")) {
            return PollsFakeCore::refused("This invite link is invalid or has expired");
        }
        const bool approval = json.contains("approval");
        return PollsFakeCore::ok(QJsonObject{{"group_name", "Weekend Hikers"},
                                             {"group_avatar", ""},
                                             {"link_type", approval ? "approval" : "open"},
                                             {"expire_time", approval ? now + 7 * 86'400'000LL : 0}});
    };
    // Seven groups with ids g0 to g6. Member counts are 3 + 17·i, so they run 3, 20, 37 and so on
    // up to 105 for i = 6.
    core.answers["http.getMyGroups"] = [](const QJsonObject&) {
        QJsonArray groups;
        static const QStringList names{"Weekend Hikers", "Book Club",     "Flat 4B",      "Climbing Tuesdays",
                                       "Family",         "Design Review", "Choir (altos)"};
        for (int i = 0; i < names.size(); ++i) {
            groups.append(QJsonObject{{"local_group_id", QStringLiteral("g%1").arg(i)},
                                      {"name", names[i]},
                                      {"member_count", 3 + i * 17}});
        }
        return PollsFakeCore::ok(groups);
    };
    // user.getDisplayName gives a name only for u-ivy and an empty string for every other id.
    // Contact data has ten friends with ids u-f0x9Qe2Lm to u-f9x9Qe2Lm, of which friends 2 and 0
    // are recent. The paged member read returns one member, who has the same id as friend 3. Any
    // other method gets a bare ok.
    core.onSync = [](const QString& method, const QString& args) {
        if (method == "user.getDisplayName") {
            return QJsonObject{{"code", 0}, {"data", args == "u-ivy" ? "Ivy Chen" : ""}};
        }
        if (method == QLatin1String("storage.getContactSelectData")) {
            QJsonArray friends;
            static const QStringList names{"Bea Lindqvist", "Cid Moreau", "Dee", "Eli Okafor", "Fay",
                                           "Gus",           "Hana Sato",  "Ivo", "Juno Park",  "Kit"};
            for (int i = 0; i < names.size(); ++i) {
                friends.append(QJsonObject{{"user_id", QStringLiteral("u-f%1x9Qe2Lm").arg(i)},
                                           {"nickname", names[i]},
                                           {"avatar_url", ""},
                                           {"remark", ""}});
            }
            return PollsFakeCore::ok(QJsonObject{{"recent_contacts", QJsonArray{friends[2], friends[0]}},
                                                 {"all_friends", friends},
                                                 {"groups", QJsonArray{}}});
        }
        if (method == QLatin1String("storage.getGroupMembersPaged")) {
            return PollsFakeCore::ok(QJsonArray{memberJson("u-f3x9Qe2Lm", "Eli Okafor")});
        }
        return PollsFakeCore::ok();
    };
    // The invitation screen asks for the same reads without waiting on them.
    for (const char* method : {"storage.getContactSelectData", "storage.getGroupMembersPaged"}) {
        // Routes the two asynchronous reads through onSync, so both paths give the same rows. The
        // method pointer stays valid because it points at a string literal. core is captured by
        // reference and belongs to the window that shoot keeps alive while the page runs.
        core.answers[method] = [&core, method](const QJsonObject&) { return core.onSync(method, QString()); };
    }
}

// Builds a join link whose p parameter is the JSON of link id, the fixed server group s1 and the
// link type, in URL-safe base64 without padding. The fake invite answer keys on the words "dead"
// and "approval" in that JSON.
QString invitation(const char* linkId, const char* type) {
    const QByteArray json = QStringLiteral(R"({"link_id":"%1","server_group_id":"s1","link_type":"%2"})")
                                .arg(QLatin1String(linkId), QLatin1String(type))
                                .toUtf8();
    return "corvane://join?p=" +
           QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

using Make = std::function<QWidget*()>;

// Grabs one page twice, narrow then wide, each time in a fresh window signed in as the owner id
// u-o. The steps run in a fixed order: fill, then the caller's overrides, then sizing, pushing the
// page, waiting, the optional after step, and the save. make is called on each pass because each
// window takes its own page.
void shoot(const QString& dir, const QString& name, const QString& suffix, const QString& role,
           const Make& make, const std::function<void(PollTestWindow&, QWidget*)>& after = {},
           const std::function<void(PollsFakeCore&)>& answers = {}) {
    // A new window on each pass keeps clicks and selections made in the narrow shot out of the
    // wide one.
    for (const bool wide : {false, true}) {
        PollTestWindow w(QStringLiteral("u-o"));
        fill(*w.core, role);
        // Runs after fill, so entries set here win; group_list_empty depends on this.
        if (answers) {
            answers(*w.core);
        }
        const QSize size = wide ? QSize(1280, 800) : QSize(420, 820);
        w.window.resize(size);
        // In the wide layout the navigator starts at x = 380, which is 900 × 800 in a 1280 × 800
        // window. In the narrow layout it fills the whole 420 × 820 window.
        w.navigator->setGeometry(wide ? QRect(380, 0, size.width() - 380, size.height())
                                      : QRect(QPoint(), size));
        QWidget* page = make();
        w.navigator->push(page);
        w.settle();
        // Real waits let timer-driven work finish before the grab. The after step gets a longer
        // wait of its own.
        QTest::qWait(150);
        if (after) {
            after(w, page);
            w.settle();
            QTest::qWait(300);
        }
        w.settle();
        // The whole window is grabbed, including the area left of the navigator, and saved as, for
        // example, settings_owner_wide_dark.png.
        w.window.grab().save(dir + "/" + name + (wide ? "_wide" : "_narrow") + suffix + ".png");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The platform has to be chosen before QApplication is built, so the gallery runs without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // With no argument the images go to a fixed folder under /tmp, created if it is missing.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/groups_gallery");
    QDir().mkpath(dir);
    // The theme is set before any page of the pass is built; each pass writes its own suffix,
    // _light or _dark.
    for (const bool dark : {false, true}) {
        Theme::setMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
        const QString s = dark ? "_dark" : "_light";
        shoot(dir, "settings_owner", s, "owner",
              [] { return new GroupSettingsPage("g1", "Weekend Hikers"); });
        shoot(dir, "settings_member", s, "member",
              [] { return new GroupSettingsPage("g1", "Weekend Hikers"); });
        shoot(
            dir, "settings_editing", s, "owner", [] { return new GroupSettingsPage("g1", "Weekend Hikers"); },
            [](PollTestWindow& w, QWidget*) { clickNamed(w, "headerEdit"); });
        shoot(
            dir, "settings_link_sheet", s, "owner",
            [] { return new GroupSettingsPage("g1", "Weekend Hikers"); },
            [](PollTestWindow&, QWidget* page) {
                // Opens the link sheet and leaves it up for the grab; the returned value is not
                // used.
                auto t = InviteLinkSheet::choose(page);
                Q_UNUSED(t);
            });
        shoot(
            dir, "settings_leave_dialog", s, "member",
            [] { return new GroupSettingsPage("g1", "Weekend Hikers"); },
            [](PollTestWindow& w, QWidget*) { emit w.find<ListTile>("leaveGroupEntry")->tapped(); });
        shoot(
            dir, "members_selecting", s, "owner", [] { return new GroupMemberManagePage("g1", true); },
            [](PollTestWindow&, QWidget* page) {
                auto* p = static_cast<GroupMemberManagePage*>(page);
                // Selects the admin and the plain member u-3.
                p->pane()->model()->toggle("u-a");
                p->pane()->model()->toggle("u-3");
            });
        shoot(dir, "admins", s, "owner", [] { return new GroupAdminManagePage("g1"); });
        shoot(
            dir, "admins_confirm", s, "owner", [] { return new GroupAdminManagePage("g1"); },
            [](PollTestWindow&, QWidget* page) {
                auto* p = static_cast<GroupAdminManagePage*>(page);
                QListView* list = p->pane()->list();
                // Clicks the centre of the first row in the list's viewport.
                const QRect row = list->visualRect(p->pane()->model()->index(0));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
            });
        shoot(
            dir, "banned_selected", s, "owner", [] { return new GroupBannedMembersPage("g1"); },
            [](PollTestWindow&, QWidget* page) {
                static_cast<GroupBannedMembersPage*>(page)->pane()->model()->toggle("u-y");
            });
        shoot(dir, "join_requests", s, "owner", [] { return new GroupJoinRequestsPage("g1"); });
        shoot(dir, "applications", s, "member", [] { return new MyGroupApplicationsPage(); });
        shoot(
            dir, "applications_selecting", s, "member", [] { return new MyGroupApplicationsPage(); },
            [](PollTestWindow&, QWidget* page) {
                // A long press on g2, the pending application.
                static_cast<MyGroupApplicationsPage*>(page)->longPress("g2");
            });
        shoot(dir, "join_preview_approval", s, "member",
              [] { return new JoinGroupPreviewPage(invitation("l1", "approval")); });
        shoot(dir, "join_preview_open", s, "member",
              [] { return new JoinGroupPreviewPage(invitation("l2", "open")); });
        shoot(
            dir, "join_preview_sent", s, "member",
            [] { return new JoinGroupPreviewPage(invitation("l1", "approval")); },
            [](PollTestWindow& w, QWidget*) { clickNamed(w, "joinPreviewJoin"); });
        shoot(dir, "join_preview_refused", s, "member",
              [] { return new JoinGroupPreviewPage(invitation("dead", "open")); });
        // "%%%" is not valid in URL-safe base64, so the page gets a link it cannot decode.
        shoot(dir, "join_preview_invalid", s, "member",
              [] { return new JoinGroupPreviewPage(QStringLiteral("corvane://join?p=%%%")); });
        shoot(
            dir, "invite_selecting", s, "owner",
            [] { return new InviteMemberPage("g1", "Weekend Hikers", {}); },
            [](PollTestWindow&, QWidget* page) {
                auto* p = static_cast<InviteMemberPage*>(page);
                // Selects friends 0, 6 and 8 from the contact data.
                p->pane()->model()->toggle("u-f0x9Qe2Lm");
                p->pane()->model()->toggle("u-f6x9Qe2Lm");
                p->pane()->model()->toggle("u-f8x9Qe2Lm");
            });
        shoot(
            dir, "invite_no_match", s, "owner",
            [] { return new InviteMemberPage("g1", "Weekend Hikers", {}); },
            [](PollTestWindow&, QWidget* page) {
                // None of the friend nicknames contains "zz", so the search matches nothing.
                static_cast<InviteMemberPage*>(page)->searchField()->setText("zz");
            });
        shoot(dir, "group_list", s, "owner", [] { return new GroupListPage(); });
        shoot(
            dir, "group_list_empty", s, "owner", [] { return new GroupListPage(); }, {},
            [](PollsFakeCore& core) {
                // Replaces fill's seven groups with an empty list.
                core.answers["http.getMyGroups"] = [](const QJsonObject&) {
                    return PollsFakeCore::ok(QJsonArray{});
                };
            });
        shoot(
            dir, "create_chat", s, "owner", [] { return new CreateChatPage({}); },
            [](PollTestWindow&, QWidget* page) {
                auto* p = static_cast<CreateChatPage*>(page);
                p->nameField()->setText("Trail Crew");
                p->descriptionField()->setPlainText("Saturday walks; meet at the station at 8.");
                // Selects friends 0 and 4, after the name and description are filled in.
                p->selector()->toggleUser("u-f0x9Qe2Lm");
                p->selector()->toggleUser("u-f4x9Qe2Lm");
            });
    }
    // Returns 0 whether or not each image was saved.
    return 0;
}
