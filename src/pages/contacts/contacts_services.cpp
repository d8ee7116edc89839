/*
 * Fills the shell's page factories with the contact and profile screens, so other parts of the app
 * open them through ShellServices without naming these classes. Each factory builds a fresh page
 * on every call; the contact card page is built through SendContactCardPage::intoChat instead of a
 * constructor. It also gives SystemMessageView a way to open a user's screen from a system
 * message.
 */
#include "pages/contacts/contacts_services.h"

#include "pages/contacts/blocked_users_page.h"
#include "pages/contacts/contacts_page.h"
#include "pages/contacts/edit_profile_page.h"
#include "pages/contacts/qr_display_page.h"
#include "pages/contacts/send_contact_card_page.h"
#include "pages/contacts/share_receive_page.h"
#include "pages/contacts/user_detail_page.h"
#include "pages/shell/screen_parts.h"
#include "pages/shell/shell_services.h"
#include "widgets/system_message_view.h"

void installContactsServices() {
    ShellServices& s = ShellServices::current();
    s.contactsPage = []() -> QWidget* { return new ContactsPage(); };
    s.userDetailPage = [](const QString& userId, const QString& name) -> QWidget* {
        return new UserDetailPage(userId, name);
    };
    s.blockedUsersPage = []() -> QWidget* { return new BlockedUsersPage(); };
    s.editProfilePage = []() -> QWidget* { return new EditProfilePage(); };
    s.contactCardPage = [](const QString& chatId, const QString& chatType) -> QWidget* {
        return SendContactCardPage::intoChat(chatId, chatType);
    };
    s.qrDisplayPage = [](const QString& title, const QString& subtitle, const QString& avatar,
                         const QString& qrData, const QString& link, bool isGroup) -> QWidget* {
        return new QrDisplayPage(title, subtitle, avatar, qrData, link, isGroup);
    };
    s.shareReceivePage = [](const QList<SharedItem>& items) -> QWidget* {
        return new ShareReceivePage(items);
    };
    // A user named in a system message opens through ScreenParts::openUser, with the tapped widget
    // as context.
    SystemMessageView::setUserOpener([](QWidget* context, const QString& userId, const QString& name) {
        ScreenParts::openUser(context, userId, name);
    });
}
