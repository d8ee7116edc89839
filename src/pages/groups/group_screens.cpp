/*
 * Fills the shell's page factories for the group screens, so other parts of the client build these
 * pages through ShellServices without including their headers. Each factory returns a new
 * parentless page on every call, built from the arguments it is given; createChatPage's page
 * starts from an empty argument.
 */
#include "pages/groups/group_screens.h"

#include "pages/groups/create_chat_page.h"
#include "pages/groups/group_list_page.h"
#include "pages/groups/group_settings_page.h"
#include "pages/groups/invite_member_page.h"
#include "pages/groups/join_group_preview_page.h"
#include "pages/groups/my_group_applications_page.h"
#include "pages/shell/shell_services.h"

void installGroupServices() {
    ShellServices& s = ShellServices::current();
    s.groupSettingsPage = [](const QString& localGroupId, const QString& title) -> QWidget* {
        return new GroupSettingsPage(localGroupId, title);
    };
    s.joinPreviewPage = [](const QString& link) -> QWidget* { return new JoinGroupPreviewPage(link); };
    s.myGroupApplicationsPage = []() -> QWidget* { return new MyGroupApplicationsPage(); };
    s.inviteMemberPage = [](const QString& localGroupId, const QString& title,
                            const QStringList& memberIds) -> QWidget* {
        return new InviteMemberPage(localGroupId, title, memberIds);
    };
    s.groupListPage = []() -> QWidget* { return new GroupListPage(); };
    s.createChatPage = []() -> QWidget* { return new CreateChatPage({}); };
}
