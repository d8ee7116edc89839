// Renders the shell's screens with a fake core into PNG files, in both themes and both layouts, for
// looking at them: shell_gallery <output folder>.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "await_task.h"
#include "common/global.h"
#include "models/user.h"
#include "pages/shell/home_page.h"
#include "pages/shell/message_list_page.h"
#include "pages/shell/message_search_page.h"
#include "pages/shell/register_page.h"
#include "pages/shell/splash_page.h"
#include "shell_window.h"
#include "theme/theme.h"
#include "ui/filled_text_field.h"
#include "ui/manual_clock.h"
#include "widgets/general_avatar.h"

namespace {

// Five rounds of draining and 40 ms sleeps give about 200 ms in all.
void save(QWidget& w, const QString& dir, const QString& name) {
    // Avatars decode off the GUI thread: give their results a moment to land and repaint, so every
    // shot shows the pictures, not the initials standing in for them.
    for (int i = 0; i < 5; ++i) {
        testing_support::drainEvents();
        QThread::msleep(40);
    }
    testing_support::drainEvents();
    // Only the given widget is grabbed; menus and other top-level windows need their own grab.
    w.grab().save(dir + "/" + name + ".png");
}

// Times count back from now: one minute, one hour, 30 hours, 3 days and 9 days, so the list shows
// several ages of timestamp.
void fill(ShellFakeCore& core) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    core.conversations = {makeConversation("u-ann", "Ann Lindqvist", now - 60000, 2),
                          makeConversation("g-hike", "Weekend hikers", now - 3600000, 128, "G"),
                          makeConversation("u-bob", "Bob", now - 30 * 3600000LL, -1),
                          makeConversation("u-cid", "Cid Moreau", now - 3 * 86400000LL, 0),
                          makeConversation("u-dee", "", now - 9 * 86400000LL, 7)};
    // Ann has a downloaded avatar picture (see main).
    core.conversations[0].displayAvatar = QStringLiteral("https://avatars.invalid/ann.png");
    core.conversations[1].lastMessage = QStringLiteral("Mia: Who brings the stove on Saturday?");
    core.conversations[2].lastMessage = QStringLiteral("[Photo]");
    // Pinned and muted marks go into the private store under the keys the shell reads.
    core.kv.insert(KvKey::pinnedConvKey("g-hike"), true);
    core.kv.insert(KvKey::mutedConvKey("u-dee"), true);
    core.hasUnreadMessages = true;
    core.connectionStatus = 2;
    Message m;
    m.chatId = "u-ann";
    m.chatType = "P";
    m.senderId = "u-ann";
    m.clientMessageId = "c1";
    // The search below types "hello", and this hit holds the word several times in different
    // letter cases.
    m.content = R"({"text":"Hello! Did you see the hello-world demo? HELLO again."})";
    m.contentType = "text";
    m.timestamp = now - 2 * 86400000LL;
    core.searchHits = {m};
}

}  // namespace

int main(int argc, char** argv) {
    // This must be set before QApplication exists, so the renders need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Without an argument the images go to a fixed folder under /tmp.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/shell_gallery");
    QDir().mkpath(dir);
    User me;
    me.userId = "u-me";
    me.nickname = "Robin Hartmann";
    // The signed-in user is set before any page is built.
    CurrentUser::set(me);
    // A picture for Ann's avatar, as the core library would have downloaded it.
    QTemporaryDir pictures;
    const QString annPicture = pictures.filePath(QStringLiteral("ann.png"));
    {
        QImage picture(96, 96, QImage::Format_ARGB32);
        QLinearGradient g(0, 0, 96, 96);
        g.setColorAt(0, QColor(0xFFF59E0B));
        g.setColorAt(1, QColor(0xFF7C3AED));
        QPainter p(&picture);
        p.fillRect(picture.rect(), g);
        p.setBrush(QColor(0xFFFDE68A));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(30, 18, 36, 36));
        p.drawEllipse(QRectF(14, 60, 68, 60));
        p.end();
        picture.save(annPicture);
    }
    // The first callable maps only Ann's avatar key to the drawn file; every other key has no
    // local picture. The second callable does nothing.
    GeneralAvatar::setSources({[annPicture](const QString& key) -> std::optional<QString> {
                                   if (key ==
                                       userAvatarPathKey(QStringLiteral("https://avatars.invalid/ann.png"))) {
                                       return annPicture;
                                   }
                                   return std::nullopt;
                               },
                               [](const QString&) {}});
    // Each screen is rendered twice, light then dark, and the suffix keeps the file names apart.
    for (bool dark : {false, true}) {
        Theme::setMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
        const QString suffix = dark ? "_dark" : "_light";
        {
            // Each block builds its own fixture, so no state carries over from one screen to the
            // next.
            ShellWindowFixture f;
            f.navigator->push(new RegisterPage());
            f.show(1000, 760);
            save(f.window, dir, "register" + suffix);
        }
        {
            // The splash is sized by hand and grabbed on its own instead of through f.show.
            ShellWindowFixture f;
            auto* splash = new SplashPage();
            f.navigator->push(splash);
            f.window.resize(1000, 700);
            f.navigator->setGeometry(f.window.rect());
            save(*splash, dir, "splash" + suffix);
        }
        {
            ShellWindowFixture f;
            fill(*f.core);
            // The news fetch is replaced so home shows one fixed item.
            ShellServices::current().fetchTopNews =
                [](QString) -> QCoro::Task<QList<ShellServices::NewsItem>> {
                co_return QList<ShellServices::NewsItem>{
                    {"n1",
                     "Version 2.1 brings voice effects and faster backups.",
                     "https://example.test",
                     3,
                     {}}};
            };
            f.navigator->push(new HomePage());
            f.show(420, 800);
            save(f.window, dir, "home_narrow" + suffix);
            // The same home is widened in place to capture the wide layout.
            f.resize(1280);
            save(f.window, dir, "home_wide" + suffix);
            auto* home = f.window.findChild<HomePage*>();
            // The context menu is opened directly for the first conversation, then found by object
            // name. It is saved only if it appeared.
            home->messageList()->_showContextMenu(QPoint(200, 200), f.core->conversations[0]);
            testing_support::drainEvents();
            if (auto* menu = f.window.findChild<QMenu*>(QStringLiteral("conversationMenu"))) {
                menu->grab().save(dir + "/conversation_menu" + suffix + ".png");
                menu->close();
            }
        }
        {
            // The core is left empty here, so home shows its empty state.
            ShellWindowFixture f;
            f.navigator->push(new HomePage());
            f.show(420, 800);
            save(f.window, dir, "home_empty" + suffix);
        }
        {
            ShellWindowFixture f;
            fill(*f.core);
            ManualClock clock;
            auto* search = new MessageSearchPage();
            f.navigator->push(search);
            f.show(520, 700);
            QTest::keyClicks(search->field(), "hello");
            // Moving the manual clock by 300 makes a step timed by it due before the shot.
            clock.advance(300);
            save(f.window, dir, "search" + suffix);
        }
    }
    // Save failures are not checked; the program always exits with 0.
    return 0;
}
