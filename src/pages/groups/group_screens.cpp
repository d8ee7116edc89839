#include "pages/groups/group_screens.h"

#include "pages/groups/group_settings_page.h"
#include "pages/shell/shell_services.h"

namespace GroupScreens {

QWidget* memberManage(const QString&, bool) {
    return nullptr;
}

QWidget* adminManage(const QString&) {
    return nullptr;
}

QWidget* bannedMembers(const QString&) {
    return nullptr;
}

QWidget* joinRequests(const QString&) {
    return nullptr;
}

}  // namespace GroupScreens

void installGroupServices() {
    ShellServices& s = ShellServices::current();
    s.groupSettingsPage = [](const QString& localGroupId, const QString& title) -> QWidget* {
        return new GroupSettingsPage(localGroupId, title);
    };
}
