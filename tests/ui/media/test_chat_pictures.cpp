#include <gtest/gtest.h>

#include <QDir>
#include <QDrag>
#include <QHBoxLayout>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

#include "chat_window.h"
#include "fake_service_host.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/message_list_view.h"
#include "pages/chat/private_chat_page.h"
#include "pages/media/full_screen_gallery_page.h"
#include "pages/shell/home_page.h"
#include "ui/navigator.h"
#include "util/local_paths.h"
#include "widgets/media/asset_image_widget.h"
#include "widgets/media/drag_out.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// A private chat whose history holds three downloaded pictures, a burn picture and texts between them,
// each picture's file where the core keeps it.
class ChatPictures : public ::testing::Test, public ChatWindowFixture {
protected:
    void SetUp() override {
        support = dir.path() + "/support";
        setAccountDirsSource([] { return support; }, [] { return QStringLiteral("me"); });
        UserSimpleInfo peer;
        peer.userId = "peer";
        peer.nickname = "Pat";
        core->users.insert("peer", peer);
        QList<Message> history;  // newest first, as the store keeps it
        history << text("t-5", 9000) << picture("p-3", 8000) << picture("p-burn", 7000, 10)
                << text("t-4", 6000) << picture("p-2", 5000) << text("t-3", 4000) << picture("p-1", 3000)
                << text("t-1", 1000);
        core->store.insert("peer", history);
    }
    void TearDown() override {
        DragOut::setRunnerForTest(nullptr);
        setAccountDirsSource(nullptr, nullptr);
    }

    static Message text(const QString& id, qint64 ts) {
        return makeMessage("peer", "peer", id, ts, QStringLiteral("words"), QStringLiteral("P"));
    }
    Message picture(const QString& id, qint64 ts, int burnTtl = 0) {
        return makePicture("peer", "peer", id, ts, "f" + id.mid(2), burnTtl);
    }
    PrivateChatPage* open() {
        page = new PrivateChatPage("peer", "Pat");
        navigator->push(page);
        show(480, 1400);
        spinUntil([&] { return page->peerInfo().has_value(); });
        drainEvents();
        return page;
    }
    // The row of the message, once its picture is decoded and shown.
    MessageBubble* shownPicture(const QString& id, const QString& sender = QStringLiteral("peer")) {
        const int at = page->timeline().indexOf(sender, id);
        MessageBubble* bubble = at >= 0 ? page->listView()->bubbleAt(at) : nullptr;
        if (bubble == nullptr) {
            return nullptr;
        }
        auto* view = bubble->findChild<AssetImageWidget*>();
        const bool shown = spinUntil([&] { return view && view->look() == AssetImageWidget::Look::Picture; });
        return shown ? bubble : nullptr;
    }
    FullScreenGalleryPage* gallery() const { return qobject_cast<FullScreenGalleryPage*>(navigator->top()); }

    QTemporaryDir dir;
    static inline QString support;
    PrivateChatPage* page = nullptr;
};

// The gallery pages through the chat's lasting pictures newest first and opens on the one tapped;
// the burn picture among them is left out.
TEST_F(ChatPictures, TappingAPictureOpensTheGalleryOnThatPicture) {
    open();
    struct Case {
        const char* id;
        int index;
        const char* counter;
    };
    for (const Case c : {Case{"p-2", 1, "2 / 3"}, Case{"p-1", 2, "3 / 3"}, Case{"p-3", 0, "1 / 3"}}) {
        MessageBubble* bubble = shownPicture(c.id);
        ASSERT_NE(bubble, nullptr) << c.id;
        QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->geometryNow().content.center());
        ASSERT_TRUE(spinUntil([&] { return gallery() != nullptr; })) << c.id;
        EXPECT_EQ(gallery()->count(), 3) << c.id;
        EXPECT_EQ(gallery()->currentIndex(), c.index) << c.id;
        EXPECT_EQ(gallery()->counterText(), QString::fromLatin1(c.counter)) << c.id;
        EXPECT_FALSE(gallery()->isBurn()) << c.id;
        // Escape leaves the gallery for the chat.
        QTest::keyClick(gallery(), Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([&] { return navigator->top() == page; })) << c.id;
    }
}

// In three columns a picture of the chat opens over the whole window. Narrowing the window keeps it
// where it was, over the chat that moves out of the right panel; widening puts the chat back in the
// panel, still under the picture, and leaving the picture shows the chat there.
TEST_F(ChatPictures, ALayoutSwitchUnderTheGalleryKeepsItOverTheChat) {
    auto* home = new HomePage();
    navigator->push(home);
    show(1280, 1000);
    ASSERT_TRUE(home->isWide());
    page = new PrivateChatPage("peer", "Pat");
    home->rightPanel()->push(page);
    ASSERT_TRUE(spinUntil([&] { return page->peerInfo().has_value(); }));
    drainEvents();
    MessageBubble* bubble = shownPicture("p-2");
    ASSERT_NE(bubble, nullptr);
    QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->geometryNow().content.center());
    ASSERT_TRUE(spinUntil([&] { return gallery() != nullptr; }));
    FullScreenGalleryPage* opened = gallery();

    show(600, 1000);
    ASSERT_FALSE(home->isWide());
    EXPECT_EQ(navigator->top(), opened) << "the chat came over the picture";
    EXPECT_EQ(navigator->pageAt(navigator->depth() - 2), page);

    show(1280, 1000);
    ASSERT_TRUE(home->isWide()) << "the window stayed in one column";
    EXPECT_EQ(navigator->top(), opened);
    EXPECT_EQ(home->rightPanel()->top(), page);
    QTest::keyClick(opened, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return navigator->top() == home; }));
    EXPECT_TRUE(page->isVisible());
}

// An own picture whose send failed still shows from its file, and a tap opens it alone: it is no
// picture of the chat's gallery, which holds only downloaded ones.
TEST_F(ChatPictures, AnOwnFailedPictureOpensAlone) {
    Message failed = picture("p-9", 9500);
    failed.senderId = "me";
    failed.assetStatus = "failed";
    failed.status = "failed";
    core->store["peer"].prepend(failed);
    open();
    MessageBubble* bubble = shownPicture("p-9", "me");
    ASSERT_NE(bubble, nullptr);
    QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->geometryNow().content.center());
    ASSERT_TRUE(spinUntil([&] { return gallery() != nullptr; }));
    EXPECT_EQ(gallery()->count(), 1);
    EXPECT_EQ(gallery()->counterText(), "");
    EXPECT_FALSE(gallery()->isBurn());
}

// Choosing a picture, then another, and dragging the first carries both: the drag asks for the choice
// as it stands, not as it stood when the first row was bound.
TEST_F(ChatPictures, ADragWhileChoosingCarriesPicturesChosenAfterTheRowWasBound) {
    auto host = std::make_unique<FakeServiceHost>();
    host->cache = dir.path() + "/cache";
    ServiceHost::setInstance(std::move(host));
    QList<QList<QUrl>> runs;
    DragOut::setRunnerForTest([&](QDrag* drag, Qt::DropActions) {
        runs.append(drag->mimeData()->urls());
        return Qt::CopyAction;
    });
    open();
    const int first = page->timeline().indexOf("peer", "p-3");
    const int second = page->timeline().indexOf("peer", "p-1");
    page->rowParams(first).onEnterMultiSelect();
    drainEvents();
    // The second picture is chosen the way a user does: a click on its row, through the selection layer.
    QWidget* viewport = page->listView()->viewport();
    const QPoint at = page->listView()->bubbleAt(second)->geometry().center();
    QWidget* hit = viewport->childAt(at);
    ASSERT_NE(hit, nullptr);
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(viewport, at));
    drainEvents();
    ASSERT_EQ(page->selection().count(), 2);

    MessageBubble* bubble = page->listView()->bubbleAt(first);
    ASSERT_NE(bubble, nullptr);
    ASSERT_TRUE(bubble->dragOutFrom(bubble->geometryNow().content.center()));
    ASSERT_EQ(runs.size(), 1);
    QStringList staged;
    for (const QUrl& url : runs[0]) {
        staged.append(QFileInfo(url.toLocalFile()).fileName());
    }
    const auto nameOf = [&](const QString& id) {
        return DragOut::dragFileName(page->timeline().messages()[page->timeline().indexOf("peer", id)]);
    };
    EXPECT_EQ(staged.join(", "), nameOf("p-3") + ", " + nameOf("p-1"));
}

// The one-column layout takes the chat out of the right panel and puts it on the window's own stack:
// every picture is then shown narrower, and is decoded for that width, not left with a decode made
// for a size it had on the way (a smaller one stretched up, blurred, while the right size is cached).
TEST_F(ChatPictures, PicturesMovedToTheOneColumnLayoutAreDecodedForTheirNewWidth) {
    // The three-column layout: a list column and a right panel with the chat in it.
    auto* home = new QWidget();
    auto* row = new QHBoxLayout(home);
    row->setContentsMargins(0, 0, 0, 0);
    auto* list = new QWidget();
    list->setFixedWidth(400);
    row->addWidget(list);
    auto* panel = new Navigator();
    row->addWidget(panel, 1);
    auto* panelHome = new QWidget();
    panel->push(panelHome);
    navigator->push(home);
    page = new PrivateChatPage("peer", "Pat");
    panel->push(page);
    show(1200, 1400);
    ASSERT_TRUE(spinUntil([&] { return page->peerInfo().has_value(); }));
    drainEvents();
    const auto expectSharp = [&](const char* layout) {
        for (const char* id : {"p-3", "p-2", "p-1"}) {
            MessageBubble* bubble = shownPicture(id);
            ASSERT_NE(bubble, nullptr) << id << " " << layout;
            auto* view = bubble->findChild<AssetImageWidget*>();
            ASSERT_TRUE(spinUntil([&] { return !view->isDecoding(); })) << id << " " << layout;
            drainEvents();
            const int shown = qCeil(view->width() * view->devicePixelRatioF());
            EXPECT_GE(view->picture().width(), std::min(320, shown) - 1)
                << id << " " << layout << ": shown " << shown << " px wide";
        }
    };
    expectSharp("three columns");
    // The window narrows: the chat moves onto the window's stack, as the home screen moves it.
    window.resize(480, 1400);
    navigator->setGeometry(window.rect());
    navigator->adopt(panel->takeAbove(panelHome));
    drainEvents();
    expectSharp("one column");
}

}  // namespace
