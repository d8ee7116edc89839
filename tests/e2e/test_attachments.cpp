#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QUrl>

#include "file_dialog_driver.h"
#include "libso/core_api_http.h"
#include "models/user.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/drawing_board_page.h"
#include "pages/chat/drawing_canvas.h"
#include "pages/chat/private_chat_page.h"
#include "peer_process.h"
#include "platform/qt_file_picker.h"
#include "real_core_shell.h"
#include "ui/overlay.h"
#include "util/clipboard_image.h"

using testing_support::spinUntil;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An entry of the attachment sheet the chat opened, once it shows.
QWidget* sheetEntry(QWidget& window, const QString& name) {
    QWidget* found = nullptr;
    spinUntil([&] {
        for (QWidget* entry : Overlay::of(&window)->entries()) {
            if (auto* w = entry->findChild<QWidget*>(name); w && w->isVisible()) {
                found = w;
            }
        }
        return found != nullptr;
    });
    return found;
}

class AttachmentsE2eTest : public RealCoreShellTest {
protected:
    void befriend(PeerProcess& peer) {
        ASSERT_NE(registerThroughTheScreens(QStringLiteral("Robin")), nullptr);
        ASSERT_TRUE(peer.ready());
        ASSERT_TRUE(peer.requestFriend(CurrentUser::get().userId, QStringLiteral("It's Sam")));
        ASSERT_TRUE(testing_support::await(CoreApi::Http::acceptFriend(peer.userId())).ok());
    }
    // The chat with the peer on the window's navigator, its file choices made in Qt's own dialog.
    PrivateChatPage* openChatWithTheRealFileDialog(PeerProcess& peer) {
        installChatPages(ShellServices::current());
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        FilePicker::setInstance(std::make_unique<QtFilePicker>());
        auto* page = new PrivateChatPage(peer.userId(), QStringLiteral("Sam"));
        navigator->push(page);
        return spinUntil([&] { return page->peerInfo().has_value(); }) ? page : nullptr;
    }
    // The bytes of each asset the peer holds from me with "done", by content type, oldest first.
    QList<QPair<QString, QByteArray>> received(PeerProcess& peer, const QString& peerDir) {
        const QString me = CurrentUser::get().userId;
        const QJsonObject reply =
            peer.call("storage.getMessages", QJsonObject{{"chat_id", me}, {"limit", 50}});
        QList<QPair<QString, QByteArray>> out;
        for (const QJsonValue& v : reply.value("data").toArray()) {
            const QJsonObject m = v.toObject();
            const QString type = m.value("content_type").toString();
            if (m.value("sender_id").toString() != me || m.value("asset_status").toString() != "done") {
                continue;
            }
            const QJsonValue raw = m.value("content");
            const QJsonObject content =
                raw.isObject() ? raw.toObject() : QJsonDocument::fromJson(raw.toString().toUtf8()).object();
            const QString ext = content.value(type).toObject().value("file_ext").toString();
            const QString id = m.value("asset_file_id").toString();
            const QString path = peerDir + "/support/prod/users/" + peer.userId() + "/files/" + id.left(2) +
                                 "/" + id.mid(2, 2) + "/" + id + ext;
            out.prepend({type, readAll(path)});
        }
        return out;
    }
};

TEST_F(AttachmentsE2eTest, DroppedAndPastedPicturesAndFilesArriveWithTheSameBytes) {
    const QString peerDir = dir.path() + QStringLiteral("/peer");
    PeerProcess peer(peerDir, QStringLiteral("Sam"));
    ASSERT_NO_FATAL_FAILURE(befriend(peer));
    installChatPages(ShellServices::current());
    auto* page = new PrivateChatPage(peer.userId(), QStringLiteral("Sam"));
    navigator->push(page);
    ASSERT_TRUE(spinUntil([&] { return page->peerInfo().has_value(); }));

    // A picture and a file dropped from the desktop onto the chat.
    QImage picture(48, 32, QImage::Format_RGB32);
    picture.fill(QColor(30, 140, 90));
    const QString picturePath = dir.path() + QStringLiteral("/holiday.png");
    ASSERT_TRUE(picture.save(picturePath, "PNG"));
    const QString notesPath = dir.path() + QStringLiteral("/notes.txt");
    {
        QFile notes(notesPath);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("meet at nine\n");
    }
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(picturePath), QUrl::fromLocalFile(notesPath)});
        QWidget* over = page->composer()->field()->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(over, &enter);
        QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(over, &drop);
        ASSERT_TRUE(drop.isAccepted());
    }
    ASSERT_TRUE(spinUntil([&] { return received(peer, peerDir).size() == 2; }, 30000))
        << "the dropped files did not arrive";

    // A picture pasted from the clipboard and confirmed: one the program itself copied (a picture, no
    // file), and a large one another program copied as its PNG file, which arrives byte for byte.
    QImage pasted(20, 20, QImage::Format_ARGB32);
    pasted.fill(QColor(200, 40, 40, 128));
    auto* clip = new QMimeData();
    clip->setImageData(pasted);
    const QByteArray expectedPng = pastedPictureForSend(*takeClipboardPicture(clip))->bytes;
    QImage large(3000, 2000, QImage::Format_RGB32);
    large.fill(QColor(30, 90, 160));
    for (int i = 0; i < 40; ++i) {
        large.setPixelColor(i * 70, i * 45, QColor(250, 250, 250));
    }
    // Written as another program would, not as this one encodes: other bytes for the same pixels.
    QByteArray largePng;
    {
        QBuffer buffer(&largePng);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(large.save(&buffer, "PNG", 10));
    }
    auto* largeClip = new QMimeData();
    largeClip->setImageData(large);
    largeClip->setData(QStringLiteral("image/png"), largePng);
    // A GIF as a browser copies it: raw bytes under its type, no picture Qt's clipboard offers. It
    // too is shown and confirmed before it leaves, and it goes as it came.
    const QByteArray gif(
        "GIF89a\x01\0\x01\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\x04\x01\0\0\0\0,\0\0\0\0"
        "\x01\0\x01\0\0\x02\x02"
        "D\x01\0;",
        43);
    auto* gifClip = new QMimeData();
    gifClip->setData(QStringLiteral("image/gif"), gif);
    for (QMimeData* data : {clip, largeClip, gifClip}) {
        const qsizetype before = received(peer, peerDir).size();
        QGuiApplication::clipboard()->setMimeData(data);
        page->composer()->field()->setFocus();
        QTest::keyClick(page->composer()->field(), Qt::Key_V, Qt::ControlModifier);
        // The dialog of this paste: one closed before is hidden at once.
        QAbstractButton* send = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            send = dialogButton(QStringLiteral("pasteImageSend"));
            return send != nullptr && send->isVisible();
        })) << "the paste asked nothing";
        send->click();
        ASSERT_TRUE(spinUntil([&] { return received(peer, peerDir).size() == before + 1; }, 30000))
            << "the pasted picture did not arrive";
    }
    QGuiApplication::clipboard()->clear();

    const auto got = received(peer, peerDir);
    ASSERT_EQ(got.size(), 5);
    EXPECT_EQ(got[0].first, "image");
    EXPECT_EQ(got[0].second, readAll(picturePath));
    EXPECT_EQ(got[1].first, "file");
    EXPECT_EQ(got[1].second, QByteArray("meet at nine\n"));
    EXPECT_EQ(got[2].first, "image");
    EXPECT_EQ(got[2].second, expectedPng);
    EXPECT_EQ(QImage::fromData(got[2].second).convertToFormat(QImage::Format_ARGB32),
              pasted.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(got[3].first, "image");
    EXPECT_TRUE(got[3].second == largePng) << "the large picture arrived re-encoded or cut";
    EXPECT_EQ(got[4].first, "image");
    EXPECT_EQ(got[4].second, gif);
    EXPECT_EQ(page->composer()->text(), QString());
}

// A picture chosen in the real file dialog behind the sheet's "Select photos", confirmed in the
// preview: the peer receives the same bytes.
TEST_F(AttachmentsE2eTest, APictureChosenInTheRealDialogArrivesWithTheSameBytes) {
    const QString peerDir = dir.path() + QStringLiteral("/peer");
    PeerProcess peer(peerDir, QStringLiteral("Sam"));
    ASSERT_NO_FATAL_FAILURE(befriend(peer));
    PrivateChatPage* page = openChatWithTheRealFileDialog(peer);
    ASSERT_NE(page, nullptr);

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(200, 120, 20));
    const QString picturePath = dir.path() + QStringLiteral("/pictures/sunset.png");
    QDir().mkpath(QFileInfo(picturePath).path());
    ASSERT_TRUE(picture.save(picturePath, "PNG"));

    page->composer()->attachButton()->click();
    QWidget* photos = sheetEntry(window, QStringLiteral("attachPhotos"));
    ASSERT_NE(photos, nullptr);
    QMetaObject::invokeMethod(photos, "tapped");
    ASSERT_TRUE(file_dialog_driver::choose({picturePath}));
    QAbstractButton* send = dialogButton(QStringLiteral("sendImages"));
    ASSERT_NE(send, nullptr);
    send->click();
    ASSERT_TRUE(spinUntil([&] { return received(peer, peerDir).size() == 1; }, 30000))
        << "the picked picture did not arrive";
    const auto got = received(peer, peerDir);
    EXPECT_EQ(got[0].first, "image");
    EXPECT_EQ(got[0].second, readAll(picturePath));
    FilePicker::setInstance(nullptr);
}

// Two pictures chosen in the real dialog in one go reach the peer in the order chosen, also when the
// first is large and the core is still copying it while the second would be quick.
TEST_F(AttachmentsE2eTest, PicturesChosenTogetherArriveInTheOrderChosen) {
    const QString peerDir = dir.path() + QStringLiteral("/peer");
    PeerProcess peer(peerDir, QStringLiteral("Sam"));
    ASSERT_NO_FATAL_FAILURE(befriend(peer));
    PrivateChatPage* page = openChatWithTheRealFileDialog(peer);
    ASSERT_NE(page, nullptr);

    // Noise does not compress: a file of some megabytes, chosen first, named to sort last.
    QImage large(1400, 1400, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < large.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(large.scanLine(y));
        for (int x = 0; x < large.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (seed >> 8);
        }
    }
    QImage small(20, 20, QImage::Format_RGB32);
    small.fill(QColor(20, 90, 200));
    const QString folder = dir.path() + QStringLiteral("/pictures");
    QDir().mkpath(folder);
    const QString first = folder + QStringLiteral("/zz_mountain.png");
    const QString second = folder + QStringLiteral("/aa_lake.png");
    ASSERT_TRUE(large.save(first, "PNG"));
    ASSERT_TRUE(small.save(second, "PNG"));

    page->composer()->attachButton()->click();
    QWidget* photos = sheetEntry(window, QStringLiteral("attachPhotos"));
    ASSERT_NE(photos, nullptr);
    QMetaObject::invokeMethod(photos, "tapped");
    // Both names in the dialog's field at once, as a selection of two leaves them there.
    QFileDialog* dialog = file_dialog_driver::openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(folder);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(field != nullptr && buttons != nullptr);
    field->setText(QStringLiteral("\"zz_mountain.png\" \"aa_lake.png\""));
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    ASSERT_TRUE(open != nullptr && QTest::qWaitFor([open] { return open->isEnabled(); }));
    QTest::mouseClick(open, Qt::LeftButton);
    QAbstractButton* send = dialogButton(QStringLiteral("sendImages"));
    ASSERT_NE(send, nullptr);
    send->click();
    ASSERT_TRUE(spinUntil([&] { return received(peer, peerDir).size() == 2; }, 60000))
        << "the picked pictures did not arrive";
    const auto got = received(peer, peerDir);
    EXPECT_TRUE(got[0].second == readAll(first)) << "the large picture, chosen first, came second";
    EXPECT_TRUE(got[1].second == readAll(second));
    FilePicker::setInstance(nullptr);
}

// A video chosen in the real file dialog behind the sheet's "Video" is sent as it is (a file the
// platform cannot read needs no compression): the peer receives the same bytes.
TEST_F(AttachmentsE2eTest, AVideoChosenInTheRealDialogArrivesWithTheSameBytes) {
    const QString peerDir = dir.path() + QStringLiteral("/peer");
    PeerProcess peer(peerDir, QStringLiteral("Sam"));
    ASSERT_NO_FATAL_FAILURE(befriend(peer));
    PrivateChatPage* page = openChatWithTheRealFileDialog(peer);
    ASSERT_NE(page, nullptr);

    QByteArray clip(48 * 1024, Qt::Uninitialized);
    QRandomGenerator noise(7);
    for (char& c : clip) {
        c = static_cast<char>(noise.bounded(256));
    }
    const QString clipPath = dir.path() + QStringLiteral("/videos/trip.mp4");
    QDir().mkpath(QFileInfo(clipPath).path());
    {
        QFile f(clipPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(clip), clip.size());
    }

    page->composer()->attachButton()->click();
    QWidget* video = sheetEntry(window, QStringLiteral("attachVideo"));
    ASSERT_NE(video, nullptr);
    QMetaObject::invokeMethod(video, "tapped");
    ASSERT_TRUE(file_dialog_driver::choose({clipPath}));
    ASSERT_TRUE(spinUntil([&] { return received(peer, peerDir).size() == 1; }, 60000))
        << "the picked video did not arrive";
    const auto got = received(peer, peerDir);
    EXPECT_EQ(got[0].first, "video");
    EXPECT_TRUE(got[0].second == clip) << "the peer's copy differs from the file picked";
    FilePicker::setInstance(nullptr);
}

// The drawing board opened from a chat in the right panel, and the window narrowed to one column under
// it (the board moves onto the window's navigator): Send still sends the drawing to the peer.
TEST_F(AttachmentsE2eTest, ADrawingSentAfterTheWindowNarrowedUnderTheBoardArrives) {
    const QString peerDir = dir.path() + QStringLiteral("/peer");
    PeerProcess peer(peerDir, QStringLiteral("Sam"));
    ASSERT_NO_FATAL_FAILURE(befriend(peer));
    installChatPages(ShellServices::current());
    window.resize(1280, 800);
    navigator->setGeometry(window.rect());
    auto* home = qobject_cast<HomePage*>(navigator->top());
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(spinUntil([&] { return home->isWide(); }));
    auto* page = new PrivateChatPage(peer.userId(), QStringLiteral("Sam"));
    home->rightPanel()->push(page);
    ASSERT_TRUE(spinUntil([&] { return page->peerInfo().has_value(); }));

    page->composer()->attachButton()->click();
    QWidget* drawing = sheetEntry(window, QStringLiteral("attachDrawing"));
    ASSERT_NE(drawing, nullptr);
    QMetaObject::invokeMethod(drawing, "tapped");
    DrawingBoardPage* board = nullptr;
    ASSERT_TRUE(
        spinUntil([&] { return (board = qobject_cast<DrawingBoardPage*>(home->rightPanel()->top())); }));

    window.resize(600, 800);
    navigator->setGeometry(window.rect());
    testing_support::drainEvents();
    ASSERT_FALSE(home->isWide());
    ASSERT_EQ(navigator->top(), board) << "the board did not move onto the window's navigator";
    ASSERT_TRUE(spinUntil([&] { return board->canvas()->isVisible() && board->canvas()->width() > 120; }));
    DrawingCanvas* canvas = board->canvas();
    const QSize logical = canvas->size();
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(canvas, QPoint(60, 40));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(100, 60));
    board->sendButton()->click();

    ASSERT_TRUE(spinUntil([&] { return received(peer, peerDir).size() == 1; }, 30000))
        << "the drawing did not arrive";
    const auto got = received(peer, peerDir);
    EXPECT_EQ(got[0].first, "image");
    EXPECT_EQ(QImage::fromData(got[0].second).size(), logical * 2);
    EXPECT_EQ(navigator->top(), page) << "the chat is back on top";
}

}  // namespace
