// Renders the group screens with a fake core into PNG files, in both themes and both layouts, for
// looking at them: groups_gallery <output folder>.
#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTest>

#include "groups_fixture.h"
#include "pages/groups/create_chat_page.h"
#include "pages/groups/group_admin_manage_page.h"
#include "pages/groups/group_banned_members_page.h"
#include "pages/groups/group_list_page.h"
#include "pages/groups/group_member_manage_page.h"
#include "pages/groups/group_settings_page.h"
#include "pages/groups/invite_link_sheet.h"
#include "pages/groups/invite_member_page.h"
#include "pages/groups/member_list_model.h"
#include "pages/groups/member_list_pane.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/filled_text_field.h"
#include "ui/list_tile.h"
#include "widgets/contacts/contact_selector_widget.h"

namespace {

void fill(PollsFakeCore& core, const QString& role) {
    core.answers["storage.getGroupPageInfo"] = [role](const QJsonObject&) {
        return PollsFakeCore::ok(
            groupPageInfoJson(role, 90, 120, "Weekend Hikers",
                              "Trails every Saturday, meet at 8 at the station.\nBring water."));
    };
    core.answers["storage.http.getGroupMemberList"] = [](const QJsonObject&) {
        QJsonArray rows{memberJson("u-o", "Olga Petrova", "owner"), memberJson("u-a", "Adam Reyes", "admin")};
        static const QStringList names{"Bea", "Cid Moreau", "Dee", "Eli Okafor", "Fay", "Gus", "Hana Sato"};
        for (int i = 0; i < 40; ++i) {
            rows.append(
                memberJson(QStringLiteral("u-%1").arg(i), names[i % names.size()] + QString::number(i)));
        }
        return PollsFakeCore::ok(rows);
    };
    core.answers["storage.http.getBannedGroupMembers"] = [](const QJsonObject& b) {
        Q_UNUSED(b);
        return PollsFakeCore::ok(QJsonArray{memberJson("u-x", "Xan"), memberJson("u-y", "Yul Brenner")});
    };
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
    core.onSync = [](const QString& method, const QString&) {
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
}

using Make = std::function<QWidget*()>;

void shoot(const QString& dir, const QString& name, const QString& suffix, const QString& role,
           const Make& make, const std::function<void(PollTestWindow&, QWidget*)>& after = {},
           const std::function<void(PollsFakeCore&)>& answers = {}) {
    for (const bool wide : {false, true}) {
        PollTestWindow w(QStringLiteral("u-o"));
        fill(*w.core, role);
        if (answers) {
            answers(*w.core);
        }
        const QSize size = wide ? QSize(1280, 800) : QSize(420, 820);
        w.window.resize(size);
        w.navigator->setGeometry(wide ? QRect(380, 0, size.width() - 380, size.height())
                                      : QRect(QPoint(), size));
        QWidget* page = make();
        w.navigator->push(page);
        w.settle();
        QTest::qWait(150);
        if (after) {
            after(w, page);
            w.settle();
            QTest::qWait(300);
        }
        w.settle();
        w.window.grab().save(dir + "/" + name + (wide ? "_wide" : "_narrow") + suffix + ".png");
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/groups_gallery");
    QDir().mkpath(dir);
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
                p->pane()->model()->toggle("u-a");
                p->pane()->model()->toggle("u-3");
            });
        shoot(dir, "admins", s, "owner", [] { return new GroupAdminManagePage("g1"); });
        shoot(
            dir, "banned_selected", s, "owner", [] { return new GroupBannedMembersPage("g1"); },
            [](PollTestWindow&, QWidget* page) {
                static_cast<GroupBannedMembersPage*>(page)->pane()->model()->toggle("u-y");
            });
        shoot(
            dir, "invite_selecting", s, "owner",
            [] { return new InviteMemberPage("g1", "Weekend Hikers", {}); },
            [](PollTestWindow&, QWidget* page) {
                auto* p = static_cast<InviteMemberPage*>(page);
                p->pane()->model()->toggle("u-f0x9Qe2Lm");
                p->pane()->model()->toggle("u-f6x9Qe2Lm");
                p->pane()->model()->toggle("u-f8x9Qe2Lm");
            });
        shoot(
            dir, "invite_no_match", s, "owner",
            [] { return new InviteMemberPage("g1", "Weekend Hikers", {}); },
            [](PollTestWindow&, QWidget* page) {
                static_cast<InviteMemberPage*>(page)->searchField()->setText("zz");
            });
        shoot(dir, "group_list", s, "owner", [] { return new GroupListPage(); });
        shoot(
            dir, "group_list_empty", s, "owner", [] { return new GroupListPage(); }, {},
            [](PollsFakeCore& core) {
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
                p->selector()->toggleUser("u-f0x9Qe2Lm");
                p->selector()->toggleUser("u-f4x9Qe2Lm");
            });
    }
    return 0;
}
