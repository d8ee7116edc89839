// Pasting into the composer: what each clipboard holds and each gesture does, and what is sent.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "attachment_fixture.h"
#include "chat_attachment_test.h"
#include "file_dialog_driver.h"
#include "libso/kv_keys.h"
#include "pages/chat/chat_attachments.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/chat_title.h"
#include "pages/chat/group_chat_page.h"
#include "pages/chat/image_send_preview_sheet.h"
#include "pages/chat/message_list_view.h"
#include "pages/chat/private_chat_page.h"
#include "platform/qt_file_picker.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/check_box.h"
#include "util/toast.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

QImage testPicture() {
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            image.setPixelColor(x, y, QColor(x * 6, y * 8, 120, 255));
        }
    }
    return image;
}

enum class Clip { Text, Png, TextAndImage, TwoFiles, RemoteUrl, Empty };
enum class Gesture { CtrlV, ContextMenu, CtrlShiftV };

class PasteTest : public AttachmentTest {
protected:
    void setClipboard(Clip clip) {
        auto* data = new QMimeData();
        switch (clip) {
            case Clip::Text:
                data->setText("plain words");
                break;
            case Clip::Png:
                data->setImageData(testPicture());
                break;
            case Clip::TextAndImage:
                // An office suite puts a picture of the selection beside its text.
                data->setText("cell text");
                data->setImageData(testPicture());
                break;
            case Clip::TwoFiles:
                data->setUrls({QUrl::fromLocalFile(picture(7)), QUrl::fromLocalFile(notes())});
                break;
            case Clip::RemoteUrl:
                data->setUrls({QUrl("https://example.org/page")});
                data->setText("https://example.org/page");
                break;
            case Clip::Empty:
                break;
        }
        QGuiApplication::clipboard()->setMimeData(data);
    }
    QString notes() {
        QFile f(folder.filePath("notes.txt"));
        f.open(QIODevice::WriteOnly);
        f.write("notes");
        return f.fileName();
    }
    void perform(Gesture gesture) {
        ComposerField* field = page->composer()->field();
        field->setFocus();
        switch (gesture) {
            case Gesture::CtrlV:
                QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
                break;
            case Gesture::CtrlShiftV:
                QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
                break;
            case Gesture::ContextMenu: {
                std::unique_ptr<QMenu> menu(field->createStandardContextMenu());
                QAction* paste = menu->findChild<QAction*>("edit-paste");
                ASSERT_NE(paste, nullptr);
                if (paste->isEnabled()) {
                    paste->trigger();
                }
                break;
            }
        }
        drainEvents();
    }
    bool dialogShown() const { return shown("pasteImageDialog") != nullptr; }
    bool filesDialogShown() const { return shown("pasteFilesDialog") != nullptr; }
    QList<FakeHandler::Call> byteSends() const {
        return core->asyncCallsOf("net.startSendAssetImageRawBytes");
    }
};

TEST_F(PasteTest, EveryClipboardAndGestureIsHandledOnceByWhatItHolds) {
    enum Ask { None, Picture, Files };
    struct Case {
        Clip clip;
        Gesture gesture;
        QString inserted;
        Ask dialog;
    } cases[] = {
        {Clip::Text, Gesture::CtrlV, "plain words", None},
        {Clip::Text, Gesture::ContextMenu, "plain words", None},
        {Clip::Text, Gesture::CtrlShiftV, "plain words", None},
        {Clip::Png, Gesture::CtrlV, "", Picture},
        {Clip::Png, Gesture::ContextMenu, "", Picture},
        {Clip::Png, Gesture::CtrlShiftV, "", None},
        // The text is pasted as usual and the picture beside it is offered for confirmation.
        {Clip::TextAndImage, Gesture::CtrlV, "cell text", Picture},
        {Clip::TextAndImage, Gesture::ContextMenu, "cell text", Picture},
        {Clip::TextAndImage, Gesture::CtrlShiftV, "cell text", None},
        // Copied files are never sent by the paste itself: their names are confirmed first.
        {Clip::TwoFiles, Gesture::CtrlV, "", Files},
        {Clip::TwoFiles, Gesture::ContextMenu, "", Files},
        // The text a file manager offers beside its files: their addresses.
        {Clip::TwoFiles, Gesture::CtrlShiftV, "*notes.txt", None},
        {Clip::RemoteUrl, Gesture::CtrlV, "https://example.org/page", None},
        {Clip::RemoteUrl, Gesture::ContextMenu, "https://example.org/page", None},
        {Clip::RemoteUrl, Gesture::CtrlShiftV, "https://example.org/page", None},
        {Clip::Empty, Gesture::CtrlV, "", None},
        {Clip::Empty, Gesture::ContextMenu, "", None},
        {Clip::Empty, Gesture::CtrlShiftV, "", None},
    };
    openPrivate();
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << row++);
        core->asyncCalls.clear();
        page->composer()->setText(QString());
        setClipboard(c.clip);
        ASSERT_NO_FATAL_FAILURE(perform(c.gesture));
        if (c.inserted.startsWith('*')) {
            EXPECT_TRUE(page->composer()->text().contains(c.inserted.mid(1)))
                << page->composer()->text().toStdString();
        } else {
            EXPECT_EQ(page->composer()->text(), c.inserted);
        }
        EXPECT_EQ(dialogShown(), c.dialog == Picture);
        EXPECT_EQ(filesDialogShown(), c.dialog == Files);
        drainEvents();
        EXPECT_TRUE(assetSends().isEmpty());
        if (c.dialog == Picture) {
            ASSERT_TRUE(press("pasteImageCancel"));
            EXPECT_TRUE(spinUntil([&] { return !dialogShown(); }));
        } else if (c.dialog == Files) {
            ASSERT_TRUE(press("pasteFilesCancel"));
            EXPECT_TRUE(spinUntil([&] { return !filesDialogShown(); }));
        }
        drainEvents();
        EXPECT_TRUE(assetSends().isEmpty());
        EXPECT_TRUE(byteSends().isEmpty());
    }
}

TEST_F(PasteTest, PastedFilesGoOnlyWhenConfirmedAtMostSixAndNotDuringSlowModeWait) {
    openPrivate();
    setClipboard(Clip::TwoFiles);
    perform(Gesture::CtrlV);
    ASSERT_TRUE(filesDialogShown());
    QStringList names;
    for (QLabel* label : shown("pasteFilesDialog")->findChildren<QLabel*>("pasteFileName")) {
        names.append(label->text());
    }
    EXPECT_EQ(names, QStringList({"pic7.png", "notes.txt"}));
    ASSERT_TRUE(press("pasteFilesSend"));
    ASSERT_TRUE(spinUntil([&] { return assetSends().size() == 2; }));
    EXPECT_EQ(assetSends()[0].body().value("content_type").toString(), "image");
    EXPECT_EQ(assetSends()[1].body().value("content_type").toString(), "file");
    EXPECT_EQ(assetSends()[0].body().value("chat_id").toString(), "peer");

    // Seven files are refused before anything is asked.
    core->asyncCalls.clear();
    auto* seven = new QMimeData();
    QList<QUrl> urls;
    for (int i = 0; i < 7; ++i) {
        urls.append(QUrl::fromLocalFile(picture(i)));
    }
    seven->setUrls(urls);
    QGuiApplication::clipboard()->setMimeData(seven);
    perform(Gesture::CtrlV);
    EXPECT_FALSE(filesDialogShown());
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.last(), "Maximum 6 files per drop");
    close(page);

    // A member waiting out slow mode is told so and asked nothing.
    core->groupPageInfo["g1"] = groupInfo("member", 30);
    core->kv.insert(KvKey::slowModeLastSentPrefix + "g1", double(QDateTime::currentSecsSinceEpoch() - 5));
    openGroup();
    setClipboard(Clip::TwoFiles);
    perform(Gesture::CtrlV);
    EXPECT_FALSE(filesDialogShown());
    EXPECT_TRUE(currentTopCapsule() != nullptr);
    drainEvents();
    EXPECT_TRUE(assetSends().isEmpty());
}

// Only a press on the message list's empty space takes the input's focus: one on a control, or on
// the header's plain text, leaves the keyboard where the user types.
TEST_F(PasteTest, APressOnTheListsEmptySpaceTakesTheInputsFocusButAControlOrTheTitleDoesNot) {
    openPrivate();
    ComposerField* field = page->composer()->field();
    field->setFocus();
    drainEvents();
    ASSERT_TRUE(field->hasFocus());
    QTest::mouseClick(page->composer()->attachButton(), Qt::LeftButton);
    drainEvents();
    if (shown("attachmentSheet") != nullptr) {
        ASSERT_TRUE(press("attachCancel"));
        spinUntil([&] { return shown("attachmentSheet") == nullptr; });
    }
    field->setFocus();
    drainEvents();
    ASSERT_TRUE(field->hasFocus());
    auto* list = page->findChild<MessageListView*>();
    ASSERT_NE(list, nullptr);
    QWidget* viewport = list->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, 4));
    drainEvents();
    EXPECT_FALSE(field->hasFocus());

    // The title takes no focus of its own, and leaves the input's alone.
    field->setFocus();
    drainEvents();
    ASSERT_TRUE(field->hasFocus());
    QLabel* name = nullptr;
    for (QLabel* label : page->findChild<ChatTitle*>()->findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Pat")) {
            name = label;
        }
    }
    ASSERT_NE(name, nullptr);
    QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
    drainEvents();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(navigator->top(), page) << "the press opened nothing";
}

TEST_F(PasteTest, SendGivesTheSamePixelsAsPngWhileCancelAndEscapeSendAndInsertNothing) {
    openPrivate();
    setClipboard(Clip::TextAndImage);
    perform(Gesture::CtrlV);
    ASSERT_TRUE(dialogShown());
    ASSERT_TRUE(press("pasteImageSend"));
    ASSERT_TRUE(spinUntil([&] { return byteSends().size() == 1; }));
    const FakeHandler::Call sent = byteSends().first();
    EXPECT_EQ(sent.body().value("ext").toString(), ".png");
    EXPECT_EQ(sent.body().value("chat_id").toString(), "peer");
    EXPECT_EQ(sent.body().value("chat_type").toString(), "P");
    EXPECT_TRUE(sent.bytes.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(sent.bytes).convertToFormat(QImage::Format_ARGB32),
              testPicture().convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(page->composer()->text(), "cell text");

    page->composer()->setText(QString());
    perform(Gesture::CtrlV);
    ASSERT_TRUE(dialogShown());
    QWidget* dialog = shown("pasteImageDialog");
    QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return !dialogShown(); }));
    drainEvents();
    EXPECT_EQ(byteSends().size(), 1);
    EXPECT_EQ(page->composer()->text(), "cell text");
}

// A copied picture is sent whole: copied as its PNG file (as other programs offer it) it goes byte for
// byte as copied; copied as a picture only, it is encoded as PNG with the same pixels. The dialog opens
// at the size the picture shows at, before its preview is drawn, and Send pressed at once still sends
// the whole picture once its bytes are made.
TEST_F(PasteTest, APastedPictureIsSentWholeAndAsCopied) {
    QImage large(1500, 1000, QImage::Format_RGB32);
    large.fill(QColor(30, 90, 160));
    for (int i = 0; i < 30; ++i) {
        large.setPixelColor(i * 50, i * 33, QColor(250, 250, 250));
    }
    // Written as another program would, not as this one encodes: other bytes for the same pixels.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(10);
        ASSERT_TRUE(writer.write(large));
    }
    struct Case {
        const char* name;
        bool asFile;
    } cases[] = {{"the PNG file beside the picture", true}, {"the picture alone", false}};
    openPrivate();
    show(1200, 800);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* data = new QMimeData();
        data->setImageData(large);
        if (c.asFile) {
            data->setData("image/png", png);
        }
        QGuiApplication::clipboard()->setMimeData(data);
        const qsizetype before = byteSends().size();
        perform(Gesture::CtrlV);
        ASSERT_TRUE(dialogShown());
        auto* picture = shown("pasteImageDialog")->findChild<QLabel*>("pasteImagePicture");
        ASSERT_NE(picture, nullptr);
        const QSize placeholder = picture->pixmap().deviceIndependentSize().toSize();
        EXPECT_FALSE(placeholder.isEmpty());
        EXPECT_EQ(placeholder.width() * 2, placeholder.height() * 3);
        ASSERT_TRUE(press("pasteImageSend"));
        ASSERT_TRUE(spinUntil([&] { return byteSends().size() == before + 1; }));
        const QByteArray sent = byteSends().last().bytes;
        EXPECT_EQ(byteSends().last().body().value("ext").toString(), ".png");
        if (c.asFile) {
            EXPECT_TRUE(sent == png) << "the copied file was not sent as copied";
        }
        EXPECT_EQ(QImage::fromData(sent).convertToFormat(QImage::Format_RGB32), large);
    }
}

// The picture to confirm is shown whole: at most 60 % of the window each way, its aspect kept, and
// the dialog wide and tall enough to hold it with its buttons.
TEST_F(PasteTest, ThePictureToConfirmIsShownWholeInEveryWindow) {
    struct Case {
        QSize window;
        int side;  // of the shown square
    } cases[] = {
        {{1200, 800}, 480},  // 60 % of the height; wider than a dialog's usual 420
        {{480, 800}, 288},   // 60 % of the width, in the one-column layout
        {{1200, 520}, 312},
    };
    openPrivate();
    QImage square(500, 500, QImage::Format_RGB32);
    square.fill(QColor(200, 60, 60));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
        show(c.window.width(), c.window.height());
        auto* data = new QMimeData();
        data->setImageData(square);
        QGuiApplication::clipboard()->setMimeData(data);
        perform(Gesture::CtrlV);
        ASSERT_TRUE(dialogShown());
        QWidget* dialog = shown("pasteImageDialog");
        auto* picture = dialog->findChild<QLabel*>("pasteImagePicture");
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->pixmap().deviceIndependentSize().toSize(), QSize(c.side, c.side));
        // Once it has grown in, nothing of the picture or the buttons lies outside the dialog.
        ASSERT_TRUE(spinUntil([&] {
            return dialog->height() >= std::min(dialog->sizeHint().height(), c.window.height() - 80);
        }));
        drainEvents();
        const QRect inDialog(picture->mapTo(dialog, QPoint(0, 0)), picture->size());
        EXPECT_TRUE(dialog->rect().contains(inDialog))
            << "picture at " << inDialog.x() << "," << inDialog.y();
        EXPECT_GE(picture->width(), c.side);
        EXPECT_GE(picture->height(), c.side);
        auto* send = dialog->findChild<QWidget*>("pasteImageSend");
        ASSERT_NE(send, nullptr);
        EXPECT_TRUE(dialog->rect().contains(QRect(send->mapTo(dialog, QPoint(0, 0)), send->size())));
        EXPECT_TRUE(QRect(QPoint(0, 0), c.window)
                        .contains(QRect(dialog->mapTo(&window, QPoint(0, 0)), dialog->size())));
        ASSERT_TRUE(press("pasteImageCancel"));
        ASSERT_TRUE(spinUntil([&] { return !dialogShown(); }));
    }
}

TEST_F(PasteTest, AFailedSendShowsTheRepliesMessage) {
    core->refuse.insert("net.startSendAssetImageRawBytes", {1, "Service timeout"});
    openPrivate();
    setClipboard(Clip::Png);
    perform(Gesture::CtrlV);
    ASSERT_TRUE(press("pasteImageSend"));
    ASSERT_TRUE(spinUntil([&] { return !warnings.isEmpty(); }));
    EXPECT_EQ(warnings.last(), "Service timeout");
}

TEST_F(PasteTest, SlowModeStopsAMembersPasteBeforeTheDialogAndASuccessStartsTheCountdown) {
    struct Case {
        QString role;
        bool recentSend;
        bool dialog;
    } cases[] = {
        {"member", true, false},
        {"admin", true, true},
        {"member", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role.toStdString() + (c.recentSend ? " after a send" : " fresh"));
        core->groupPageInfo["g1"] = groupInfo(c.role, 30);
        if (c.recentSend) {
            core->kv.insert(KvKey::slowModeLastSentPrefix + "g1",
                            double(QDateTime::currentSecsSinceEpoch() - 5));
        } else {
            core->kv.remove(KvKey::slowModeLastSentPrefix + "g1");
        }
        GroupChatPage* group = openGroup();
        setClipboard(Clip::Png);
        perform(Gesture::CtrlV);
        EXPECT_EQ(dialogShown(), c.dialog);
        if (!c.dialog) {
            EXPECT_TRUE(currentTopCapsule() != nullptr);
        } else {
            ASSERT_TRUE(press("pasteImageSend"));
            ASSERT_TRUE(spinUntil([&] { return byteSends().size() == 1; }));
            EXPECT_EQ(byteSends().first().body().value("chat_type").toString(), "G");
            if (c.role == "member") {
                EXPECT_TRUE(spinUntil([&] { return group->isHeldBack(); }));
            }
        }
        core->asyncCalls.clear();
        close(page);
    }
}

// Image bytes the field receives without text, as the keyboard's content insertion delivers them.
// Image bytes pasted without text (a type that is no picture to Qt's clipboard, such as raw GIF or
// WebP) leave only as a pasted picture does: shown and confirmed first. Once sent, a type that
// travels as is keeps its bytes and any other goes as JPEG; a picture that cannot be shown (a type
// without its decoder, bytes that are no picture) says so, asks nothing and sends nothing.
TEST_F(PasteTest, InsertedImagesAreConfirmedFirstAndUndecodableOnesWarnAndSendNothing) {
    QByteArray bmp;
    {
        QBuffer b(&bmp);
        b.open(QIODevice::WriteOnly);
        testPicture().save(&b, "BMP");
    }
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        testPicture().save(&b, "PNG");
    }
    // A one-pixel GIF, as a browser copies one.
    const QByteArray gif(
        "GIF89a\x01\0\x01\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\x04\x01\0\0\0\0,\0\0\0\0"
        "\x01\0\x01\0\0\x02\x02"
        "D\x01\0;",
        43);
    ASSERT_FALSE(QImage::fromData(gif, "GIF").isNull());
    struct Case {
        QString mime;
        QByteArray bytes;
        QString ext;  // empty: no dialog, nothing sent, a warning
        bool sameBytes;
    } cases[] = {
        {"image/png", png, ".png", true},
        {"image/gif", gif, ".gif", true},
        {"image/bmp", bmp, ".jpg", false},
        {"image/gif", "GIF89a-bytes", "", false},
        {"image/webp", "RIFF-webp-bytes", "", false},
        {"image/heic",
         QByteArray("\0\0\0\x18"
                    "ftypheic",
                    12),
         "", false},
    };
    openPrivate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mime.toStdString() + " " + c.ext.toStdString());
        core->asyncCalls.clear();
        warnings.clear();
        auto* data = new QMimeData();
        data->setData(c.mime, c.bytes);
        QGuiApplication::clipboard()->setMimeData(data);
        perform(Gesture::CtrlV);
        if (c.ext.isEmpty()) {
            EXPECT_FALSE(dialogShown());
            EXPECT_EQ(warnings, QStringList({"Image load failed"}));
            EXPECT_TRUE(byteSends().isEmpty());
            continue;
        }
        ASSERT_TRUE(dialogShown()) << "sent without asking";
        drainEvents();
        EXPECT_TRUE(byteSends().isEmpty());
        ASSERT_TRUE(press("pasteImageSend"));
        ASSERT_TRUE(spinUntil([&] { return byteSends().size() == 1; }));
        EXPECT_EQ(byteSends().first().body().value("ext").toString(), c.ext);
        if (c.sameBytes) {
            EXPECT_EQ(byteSends().first().bytes, c.bytes);
        } else {
            EXPECT_TRUE(byteSends().first().bytes.startsWith("\xFF\xD8")) << "not JPEG";
            EXPECT_EQ(QImage::fromData(byteSends().first().bytes).size(), testPicture().size());
        }
        EXPECT_EQ(page->composer()->text(), "");
        ASSERT_TRUE(spinUntil([&] { return !dialogShown(); }));
    }
}

}  // namespace
