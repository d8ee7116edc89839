// Renders every contact and profile screen with a fake core into PNG files, in both themes and both
// layouts, for looking at them: contacts_gallery <output folder>.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include "contacts_window.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "libso/kv_keys.h"
#include "models/user_qr_payload.h"
#include "pages/contacts/add_friend_page.h"
#include "pages/contacts/blocked_users_page.h"
#include "pages/contacts/contacts_page.h"
#include "pages/contacts/edit_profile_page.h"
#include "pages/contacts/friend_requests_page.h"
#include "pages/contacts/qr_display_page.h"
#include "pages/contacts/scan_qr_page.h"
#include "pages/contacts/send_contact_card_page.h"
#include "pages/contacts/share_receive_page.h"
#include "pages/contacts/user_detail_page.h"
#include "pages/shell/home_page.h"
#include "platform/camera_source.h"
#include "theme/theme.h"
#include "ui/motion.h"
#include "util/language_switch.h"
#include "util/qr_code.h"
#include "widgets/contacts/contact_selector_widget.h"

namespace {

// Fills the fake core so every screen has data. It sets up twelve friends, two blocked users, four
// requests, details for five ids, the selector's lists and a prekey. The makers below rely on
// these ids: u-0, u-4, u-noisy, g1, u-ann, u-bob, u-cid and u-me.
void fill(ContactsFakeCore& core) {
    const QStringList names{"Ann Lindqvist", "Bob", "Cid Moreau", "Dee", "Eli Okafor", "Fay", "Gus Tanaka",
                            "Hana Sato",     "Ivo", "Jun Park",   "Kai", "Lea Brandt"};
    // Ids run u-0 to u-11, and only index 2, "Cid Moreau", gets a remark, so a friend with a
    // remark appears beside plain ones.
    for (int i = 0; i < names.size(); ++i) {
        core.friends.append(
            friendInfo(QStringLiteral("u-%1").arg(i), names[i], i == 2 ? "Cid (work)" : QString()));
    }
    // The second blocked user, u-noisy, is the one the blocked_select shots tick.
    core.blocked = {friendInfo("9xQvT3mZpR8kL2nW4yB6cD1fG7hJ5sA0", "Spammer"),
                    friendInfo("u-noisy", "Noisy Ned")};
    // All times are taken from one `now`, so the ages are fixed offsets: 5 × 60000 ms is five
    // minutes, 3 × 3600000 is three hours, and 2 and 9 × 86400000 are two and nine days.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The requests mix pending and rejected, with and without a message, so every kind of row is
    // shown.
    core.requests = {{"u-ann", "u-ann", "pending", "Hi! We met at the climbing gym.", now - 5 * 60000},
                     {"u-bob", "u-me", "pending", "", now - 3 * 3600000},
                     {"u-cid", "u-me", "rejected", "Remember me?", now - 2 * 86400000LL},
                     {"u-dee", "u-dee", "rejected", "", now - 9 * 86400000LL}};
    // The detail pages shot below open u-ann (relationship 1) as "user_friend", u-cid (2) as
    // "user_blocked", u-bob (0) as "user_stranger" and u-me as "user_own". u-me matches
    // ContactsWindow's default current user.
    core.details.insert("u-ann", detailData("u-ann", "Ann Lindqvist", 1, "Annie"));
    core.details.insert("u-bob", detailData("u-bob", "Bob", 0));
    core.details.insert("u-cid", detailData("u-cid", "Cid Moreau", 2));
    core.details.insert("u-dee", detailData("u-dee", "Dee", 0));
    core.details.insert("u-me", detailData("u-me", "Robin", 0));
    // Recent contacts are friends 0, 1 and 3, while allFriends copies the whole friends list.
    core.selectData.recentContacts = {core.friends[0], core.friends[1], core.friends[3]};
    core.selectData.allFriends = core.friends;
    // Group g1, "Weekend hikers", is the one the share shot ticks.
    core.selectData.groups = {{"s1", "g1", "Weekend hikers", {}, {}, 12, {}},
                              {"s2", "g2", "Family", {}, {}, 5, {}}};
    // The prekey's create_time is five hours before `now`.
    core.prekeyInfo = {{"public_key_hex", "9F2C4B7A11D0E3C8A6B5F4E3D2C1B0A99F2C4B7A11D0E3C8A6B5F4E3D2C1B0A9"},
                       {"create_time", double(now - 5 * 3600000)}};
    core.hasUnreadFriendRequests = true;
}

// Settles the window, then processes events for another 50 ms so short timers started by a maker
// run before grab() paints the window.
void save(ContactsWindow& f, const QString& dir, const QString& name) {
    f.settle();
    QTest::qWait(50);
    f.window.grab().save(dir + "/" + name + ".png");
}

using Make = std::function<QWidget*(ContactsWindow&)>;

// With `switchTo`, the screens are built in English and shot after a switch to that language, as the
// user sees them when the language changes while they are open.
void shoot(const QString& dir, const QString& name, const QString& suffix, const Make& make,
           const char* switchTo = nullptr) {
    // Does nothing without `switchTo`; otherwise it swaps the catalogue after the page is built
    // and settled.
    const auto switched = [switchTo] {
        if (switchTo != nullptr) {
            switchCatalogue(localizationsForLocale(AppLocale(QString::fromLatin1(switchTo))));
        }
    };
    // Restores English after each shot, so the next window builds its page in English again.
    const auto back = [] { switchCatalogue(localizationsForLocale(AppLocale(QStringLiteral("en")))); };
    {
        // Each layout gets a fresh window and core, so fill runs again and `make` runs once per
        // layout. A maker's changes to the core, such as held methods or replaced requests, apply
        // to that window only.
        ContactsWindow f;
        fill(*f.core);
        // A blank page is pushed first so the shot page sits above another in the stack.
        f.navigator->push(new QWidget());
        f.show(make(f), 420, 820);
        f.settle();
        switched();
        save(f, dir, name + "_narrow" + suffix);
        back();
    }
    {
        // The wide layout: the contacts tab in the list column, the screen in the right panel.
        ContactsWindow f;
        fill(*f.core);
        auto* home = new HomePage();
        f.show(home, 1280, 800);
        home->_onTabSelected(1);
        f.settle();
        // This is an exact comparison, so only "contacts" is left in the tab alone;
        // "contacts_switched_ja" still pushes a ContactsPage into the right panel. Without a right
        // panel nothing is pushed and `make` is not called.
        if (name != "contacts" && home->rightPanel() != nullptr) {
            home->rightPanel()->push(make(f));
            // settle waits only on the root navigator, so the right panel's push animation is
            // awaited here, for up to 3000 ms.
            testing_support::spinUntil([home] { return !home->rightPanel()->isAnimating(); }, 3000);
        }
        f.settle();
        switched();
        save(f, dir, name + "_wide" + suffix);
        back();
    }
}

}  // namespace

// Each shoot writes two files, for example contacts_narrow_light.png and contacts_wide_light.png,
// once per theme.
int main(int argc, char** argv) {
    // The platform must be set before QApplication is constructed to take effect.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Without an argument the shots go to /tmp/contacts_gallery.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/contacts_gallery");
    QDir().mkpath(dir);
    // `camera` is captured by reference, and each source the factory makes records itself there so
    // the scan maker can feed it a frame.
    FakeCameraSource* camera = nullptr;
    CameraSource::setFactory([&camera] {
        auto c = std::make_unique<FakeCameraSource>(true);
        camera = c.get();
        return c;
    });
    for (bool dark : {false, true}) {
        Theme::setMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
        const QString s = dark ? "_dark" : "_light";
        shoot(dir, "contacts", s, [](ContactsWindow&) { return new ContactsPage(); });
        shoot(
            dir, "contacts_switched_ja", s, [](ContactsWindow&) { return new ContactsPage(); }, "ja");
        shoot(
            dir, "edit_profile_switched_ja", s, [](ContactsWindow&) { return new EditProfilePage(); }, "ja");
        shoot(
            dir, "blocked_select_switched_es", s,
            [](ContactsWindow&) {
                auto* p = new BlockedUsersPage();
                // The timer is parented to the page and fires 50 ms after construction, inside the
                // settle and wait before the grab. The page is therefore shot in select mode with
                // u-noisy ticked.
                QTimer::singleShot(50, p, [p] {
                    p->_toggleSelectMode();
                    p->toggleSelection("u-noisy");
                });
                return p;
            },
            "es");
        shoot(dir, "add_friend", s, [](ContactsWindow&) {
            auto* p = new AddFriendPage();
            p->searchField()->setText("u-");
            p->_searchUser();
            return p;
        });
        shoot(dir, "friend_requests", s, [](ContactsWindow&) { return new FriendRequestsPage(); });
        // A long message opened from its row: selectable, scrolling inside the dialog.
        shoot(dir, "friend_request_message", s, [](ContactsWindow& f) {
            // This replaces fill's requests, because fill ran before `make`, with one message that
            // repeats a sentence 40 times.
            f.core->requests = {
                {"u-ann", "u-ann", "pending",
                 QString(QStringLiteral("We met at the climbing wall on Friday. ")).repeated(40),
                 QDateTime::currentMSecsSinceEpoch()}};
            auto* p = new FriendRequestsPage();
            // The poll runs every 10 ms until the message widget is visible, then clicks its
            // parent once at (4, 4) to open the dialog and stops.
            auto* poll = new QTimer(p);
            QObject::connect(poll, &QTimer::timeout, p, [p, poll] {
                auto* m = p->findChild<QWidget*>(QStringLiteral("requestMessage"));
                if (m != nullptr && m->isVisible()) {
                    poll->stop();
                    QTest::mouseClick(m->parentWidget(), Qt::LeftButton, {}, QPoint(4, 4));
                }
            });
            poll->start(10);
            return p;
        });
        shoot(dir, "blocked", s, [](ContactsWindow&) { return new BlockedUsersPage(); });
        shoot(dir, "blocked_select", s, [](ContactsWindow& f) {
            auto* p = new BlockedUsersPage();
            QTimer::singleShot(50, p, [p] {
                p->_toggleSelectMode();
                p->toggleSelection("u-noisy");
            });
            Q_UNUSED(f);
            return p;
        });
        shoot(dir, "user_friend", s, [](ContactsWindow&) { return new UserDetailPage("u-ann", "Ann"); });
        shoot(dir, "user_blocked", s, [](ContactsWindow&) { return new UserDetailPage("u-cid", "Cid"); });
        shoot(dir, "user_stranger", s, [](ContactsWindow&) { return new UserDetailPage("u-bob", "Bob"); });
        shoot(dir, "user_own", s, [](ContactsWindow&) { return new UserDetailPage("u-me", "Robin"); });
        shoot(dir, "edit_profile", s, [](ContactsWindow&) { return new EditProfilePage(); });
        {
            // The avatar menu of an account with an avatar: Change avatar, and Remove avatar in red.
            Motion::setInstant(true);  // the sheet is shot risen
            shoot(dir, "edit_profile_avatar_menu", s, [](ContactsWindow&) {
                // ContactsWindow has already set the current user, so adding an avatar here gives
                // the account an avatar and the menu offers removal.
                User me = CurrentUser::get();
                me.avatarUrl = QStringLiteral("file:///relay/avatars/me.jpg");
                CurrentUser::set(me);
                auto* page = new EditProfilePage();
                // A zero-delay timer clicks the avatar once the page is in the window, so the menu
                // opens before the shot.
                QTimer::singleShot(0, page, [page] {
                    if (auto* avatar = page->findChild<QWidget*>(QStringLiteral("profileAvatar"))) {
                        QTest::mouseClick(avatar, Qt::LeftButton, {}, avatar->rect().center());
                    }
                });
                return page;
            });
            Motion::setInstant(false);
        }
        shoot(dir, "qr_user", s, [](ContactsWindow&) {
            return new QrDisplayPage("Ann Lindqvist", l10n().defaultUserName(), QString(),
                                     UserQrPayload{"7Hk2AbCdEfGhJkLmNpQrStUvWxYz1234567"}.encode());
        });
        shoot(dir, "qr_group", s, [](ContactsWindow&) {
            return new QrDisplayPage(
                "Weekend hikers", QString(), QString(), R"({"link_id":"l1","server_group_id":"s1"})",
                "corvane://join?p=eyJsaW5rX2lkIjoibDEiLCJzZXJ2ZXJfZ3JvdXBfaWQiOiJzMSJ9", true);
        });
        // A grey 1280×720 frame gets a 240 px code drawn at (480, 200) and is fed 30 ms later to
        // the source the factory last made, if there is one.
        shoot(dir, "scan", s, [&camera](ContactsWindow&) {
            auto* p = new ScanQrPage();
            QImage frame(1280, 720, QImage::Format_RGB32);
            frame.fill(QColor(70, 80, 90));
            QPainter(&frame).drawImage(480, 200, QrCode::render("https://example.test", 240));
            QTimer::singleShot(30, p, [&camera, frame] {
                if (camera != nullptr) {
                    camera->feed(frame);
                }
            });
            return p;
        });
        // For scan_no_camera the factory makes sources built with `false`. It is then restored so
        // the next theme's scan shot has a source to feed.
        CameraSource::setFactory([] { return std::make_unique<FakeCameraSource>(false); });
        shoot(dir, "scan_no_camera", s, [](ContactsWindow&) { return new ScanQrPage(); });
        CameraSource::setFactory([&camera] {
            auto c = std::make_unique<FakeCameraSource>(true);
            camera = c.get();
            return c;
        });
        shoot(dir, "contact_card", s, [](ContactsWindow&) {
            auto* p = SendContactCardPage::sharing("u-bob", "Bob", "");
            p->selector()->toggleUser("u-0");
            p->selector()->toggleUser("u-4");
            return p;
        });
        // The picker while its lists are still on their way from the core.
        shoot(dir, "contact_card_loading", s, [](ContactsWindow& f) {
            // A held method's reply waits until released, and nothing releases it here, so the
            // picker is shot still loading.
            f.core->held.insert("storage.getContactSelectData");
            return SendContactCardPage::sharing("u-bob", "Bob", "");
        });
        shoot(dir, "share", s, [](ContactsWindow&) {
            auto* p = new ShareReceivePage({{"Look at this trail map!", SharedItem::Kind::Text},
                                            {"https://example.test/trail", SharedItem::Kind::Url}});
            // Ticks g1, "Weekend hikers" from fill, so a chosen group shows in the shot.
            p->selector()->toggleGroup("g1");
            return p;
        });
    }
    // The factory is cleared before exit.
    CameraSource::setFactory(nullptr);
    return 0;
}
