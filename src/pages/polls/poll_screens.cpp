/*
 * Registers factories so that the shell and the poll card can open poll pages without knowing
 * their classes. Each factory builds a new page for the given ids only when it is called.
 */
#include "pages/polls/poll_screens.h"

#include "pages/polls/create_poll_page.h"
#include "pages/polls/group_poll_list_page.h"
#include "pages/polls/poll_detail_page.h"
#include "pages/shell/screen_parts.h"
#include "pages/shell/shell_services.h"
#include "widgets/polls/poll_services.h"

void installPollServices() {
    ShellServices& s = ShellServices::current();
    s.createPollPage = [](const QString& localGroupId) -> QWidget* {
        return new CreatePollPage(localGroupId);
    };
    s.groupPollListPage = [](const QString& localGroupId) -> QWidget* {
        return new GroupPollListPage(localGroupId);
    };
    PollServices& p = PollServices::current();
    p.openDetail = [](QWidget* context, const QString& senderId, const QString& pollId) {
        // Opening details does nothing while the shell has no pushPage. The ids are copied into
        // the factory, so the page is built later from its own copies.
        if (ShellServices::current().pushPage) {
            ShellServices::current().pushPage(
                context, [senderId, pollId] { return new PollDetailPage(senderId, pollId); });
        }
    };
    p.openUser = [](QWidget* context, const QString& userId, const QString& name) {
        ScreenParts::openUser(context, userId, name);
    };
}
