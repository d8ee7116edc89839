// The attachment sheet and the picture preview: their entries, what is picked and what is sent.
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

// The private chat's sheet has six entries. The group's sheet has seven, with attachPoll between
// attachFile and attachContact.
TEST_F(AttachmentTest, TheSheetListsItsEntriesInOrderAndOnlyTheGroupOffersAPoll) {
    openPrivate();
    ASSERT_NO_FATAL_FAILURE(openSheet());
    EXPECT_EQ(sheetEntries(), QStringList({"attachPhotos", "attachVideo", "attachFile", "attachContact",
                                           "attachDrawing", "attachCancel"}));
    ASSERT_TRUE(press("attachCancel"));
    // Cancel closes the sheet without pushing anything.
    EXPECT_TRUE(spinUntil([&] { return shown("attachmentSheet") == nullptr; }));
    // The private chat is closed before the group chat opens, so the fixture holds one chat at a
    // time.
    close(page);

    QString pollFor;
    // Records the chat id the poll page is created for. It returns an empty widget named pollForm
    // so the pushed page can be recognised.
    ShellServices::current().createPollPage = [&pollFor](const QString& id) -> QWidget* {
        pollFor = id;
        auto* w = new QWidget();
        w->setObjectName("pollForm");
        return w;
    };
    openGroup();
    ASSERT_NO_FATAL_FAILURE(openSheet());
    EXPECT_EQ(sheetEntries(), QStringList({"attachPhotos", "attachVideo", "attachFile", "attachPoll",
                                           "attachContact", "attachDrawing", "attachCancel"}));
    ASSERT_TRUE(press("attachPoll"));
    ASSERT_TRUE(spinUntil([&] { return !pushed.isEmpty(); }));
    // g1 is the group openGroup opens.
    EXPECT_EQ(pollFor, "g1");
    EXPECT_EQ(pushed.last()->objectName(), "pollForm");
    EXPECT_EQ(shown("attachmentSheet"), nullptr);  // the entry closed the sheet first
}

TEST_F(AttachmentTest, TheContactCardEntryOpensTheCardPageForThisChat) {
    QString forChat, forType;
    // Records both arguments. For a private chat the id is the peer and the type is P.
    ShellServices::current().contactCardPage = [&](const QString& id, const QString& type) -> QWidget* {
        forChat = id;
        forType = type;
        return new QWidget();
    };
    openPrivate();
    ASSERT_NO_FATAL_FAILURE(openSheet());
    ASSERT_TRUE(press("attachContact"));
    ASSERT_TRUE(spinUntil([&] { return !forChat.isEmpty(); }));
    EXPECT_EQ(forChat, "peer");
    EXPECT_EQ(forType, "P");
    QPointer<QWidget> card(pushed.last());
    // Pops the card page and waits up to 3000 ms for it to be destroyed.
    navigator->pop();
    spinUntil([&] { return card.isNull(); }, 3000);
}

TEST_F(AttachmentTest, NinePickedPhotosOpenThePreviewWithTheFirstSix) {
    QStringList picked;
    // Nine pictures are picked, but the preview keeps only the first six, in picking order, and
    // both labels count six.
    for (int i = 0; i < 9; ++i) {
        picked.append(picture(i));
    }
    picker->images = picked;
    openPrivate();
    ASSERT_NO_FATAL_FAILURE(openSheet());
    ASSERT_TRUE(press("attachPhotos"));
    ASSERT_TRUE(spinUntil([&] { return previewSheet() != nullptr; }));
    ImageSendPreviewSheet* sheet = previewSheet();
    ASSERT_EQ(sheet->items().size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(sheet->items()[i].path, picked[i]);
    }
    EXPECT_EQ(sheet->sendButton()->text(), "Send (6)");
    EXPECT_EQ(sheet->findChild<QLabel*>("imagesSelectedTitle")->text(), "6 images selected");
}

// picker->images is left empty here, so the picker returns no files. No preview opens and no asset
// send is made.
TEST_F(AttachmentTest, APickerThatReturnsNothingOpensNothing) {
    openPrivate();
    ASSERT_NO_FATAL_FAILURE(openSheet());
    ASSERT_TRUE(press("attachPhotos"));
    drainEvents();
    EXPECT_EQ(previewSheet(), nullptr);
    EXPECT_TRUE(assetSends().isEmpty());
}

// The real file dialog behind every entry of the sheet: chosen by name and Open, as a user does.
TEST_F(AttachmentTest, EachEntryGetsTheFilesChosenInTheRealDialog) {
    // Video leads to net.initVideoMessage and has no content type, so its empty string skips the
    // check below.
    struct Case {
        const char* entry;
        const char* file;
        const char* method;       // the core call the pick leads to
        const char* contentType;  // of that call, when it names one
    } cases[] = {
        {"attachPhotos", "pic0.png", "net.startSendAsset", "image"},
        {"attachVideo", "clip.mp4", "net.initVideoMessage", ""},
        {"attachFile", "report.pdf", "net.startSendAsset", "file"},
    };
    // Qt's own dialog is used instead of the native one so file_dialog_driver can type a name and
    // press Open. The QtFilePicker instance is removed again at the end.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    FilePicker::setInstance(std::make_unique<QtFilePicker>());
    // Called for the file it writes in the folder, which the photos case chooses as pic0.png.
    picture(0);
    for (const char* other : {"clip.mp4", "report.pdf"}) {
        // The video and file entries get small non-empty files to choose.
        QFile f(folder.filePath(QString::fromLatin1(other)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not empty");
    }
    openPrivate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Calls are cleared each round, so first() below is this entry's call.
        core->asyncCalls.clear();
        const QString path = folder.filePath(QString::fromLatin1(c.file));
        ASSERT_NO_FATAL_FAILURE(openSheet());
        ASSERT_TRUE(press(QString::fromLatin1(c.entry)));
        ASSERT_TRUE(file_dialog_driver::choose({path}));
        // Pictures go through the preview sheet, so its send button has to be pressed before the
        // core is called.
        if (QLatin1String(c.entry) == QLatin1String("attachPhotos")) {
            ASSERT_TRUE(spinUntil([&] { return previewSheet() != nullptr; }));
            ASSERT_EQ(previewSheet()->items().size(), 1);
            previewSheet()->sendButton()->click();
        }
        const QString method = QString::fromLatin1(c.method);
        ASSERT_TRUE(spinUntil([&] { return !core->asyncCallsOf(method).isEmpty(); }));
        const QJsonObject body = core->asyncCallsOf(method).first().body();
        // Compared canonically, so the same file reached through another spelling or a link still
        // matches.
        EXPECT_EQ(QFileInfo(body.value("file_path").toString()).canonicalFilePath(),
                  QFileInfo(path).canonicalFilePath());
        if (*c.contentType != 0) {
            EXPECT_EQ(body.value("content_type").toString(), QString::fromLatin1(c.contentType));
        }
        drainEvents();
    }
    FilePicker::setInstance(nullptr);
}

// The preview sheet: what the send button sends, after what the user changed.
TEST_F(AttachmentTest, ThePreviewSendsWhatIsLeftWithTheOriginalFlagInPickingOrder) {
    // Removals run one after another, so indexes refer to what is left at that point. {0, 0}
    // removes picture 0 and then picture 1, now at index 0, leaving only picture 2. {1} removes
    // the middle one.
    struct Case {
        const char* name;
        bool original;
        QList<int> removeAt;  // indexes, one after the other
        QList<int> sentPictures;
    } cases[] = {
        {"three originals", true, {}, {0, 1, 2}},
        {"two removed", false, {0, 0}, {2}},
        {"middle removed", true, {1}, {0, 2}},
    };
    openPrivate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core->asyncCalls.clear();
        const QStringList files = {picture(0), picture(1), picture(2)};
        runDetached(ImageSendPreviewSheet::show(page, files, "P", "peer"), "preview");
        ASSERT_TRUE(spinUntil([&] { return previewSheet() != nullptr; }));
        ImageSendPreviewSheet* sheet = previewSheet();
        // Ticking the box turns allOriginal on, and every sent body must then carry original true.
        if (c.original) {
            sheet->originalBox()->click();
            EXPECT_TRUE(sheet->allOriginal());
            // The mark is a round check box: filled at its middle, not in its square's corner.
            QAbstractButton* box = sheet->originalBox();
            const QImage look = box->grab().toImage();
            // top is where the mark starts vertically when centred in the box. The mark's middle
            // column at top + 4 must be filled, while the corner at (4, top + 3) must not be.
            const int top = static_cast<int>((box->height() - MarkButton::kMarkSize) / 2.0);
            const QRgb fill = Theme::of(box).checkBox.fill.rgba();
            EXPECT_EQ(look.pixel(1 + MarkButton::kMarkSize / 2, top + 4), fill);
            EXPECT_NE(look.pixel(4, top + 3), fill);
        }
        for (int index : c.removeAt) {
            sheet->findChild<QAbstractButton*>(QStringLiteral("thumbnail%1").arg(index))
                ->findChild<QAbstractButton*>("removeImage")
                ->click();
            drainEvents();
        }
        // The label counts what is left after removals, for example Send (1) in the two-removed
        // case.
        EXPECT_EQ(sheet->sendButton()->text(), QStringLiteral("Send (%1)").arg(c.sentPictures.size()));
        sheet->sendButton()->click();
        ASSERT_TRUE(spinUntil([&] { return assetSends().size() == c.sentPictures.size(); }));
        drainEvents();
        ASSERT_EQ(assetSends().size(), c.sentPictures.size());
        for (int i = 0; i < c.sentPictures.size(); ++i) {
            const QJsonObject body = assetSends()[i].body();
            EXPECT_EQ(body.value("file_path").toString(), files[c.sentPictures[i]]);
            EXPECT_EQ(body.value("content_type").toString(), "image");
            EXPECT_EQ(body.value("original").toBool(), c.original);
            EXPECT_EQ(body.value("chat_type").toString(), "P");
        }
        // Sending also closes the sheet.
        EXPECT_EQ(previewSheet(), nullptr);
    }
}

// The core works on requests side by side: a picture is sent only once the core has taken the one
// picked before it, so a large first picture cannot end up as the later message.
TEST_F(AttachmentTest, PickedPicturesGoOneAfterAnotherInPickingOrder) {
    openPrivate();
    // With hold set, each send stays unanswered until release(). After each release, exactly one
    // more send may appear, and it must be the next file in picking order.
    core->hold = true;
    const QStringList files = {picture(0), picture(1), picture(2)};
    runDetached(ImageSendPreviewSheet::show(page, files, "P", "peer"), "preview");
    ASSERT_TRUE(spinUntil([&] { return previewSheet() != nullptr; }));
    previewSheet()->sendButton()->click();
    for (int i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(spinUntil([&] { return assetSends().size() == i + 1; }));
        drainEvents();
        EXPECT_EQ(assetSends().size(), i + 1) << "the next picture waits for the core's answer";
        EXPECT_EQ(assetSends()[i].body().value("file_path").toString(), files[i]);
        core->release();
    }
    // Once hold is off, the remaining answers come and the total stays at three.
    core->hold = false;
    drainEvents();
    EXPECT_EQ(assetSends().size(), files.size());
}

TEST_F(AttachmentTest, RemovingEveryPictureOrClosingTheSheetSendsNothing) {
    openPrivate();
    runDetached(ImageSendPreviewSheet::show(page, {picture(0), picture(1)}, "P", "peer"), "preview");
    ASSERT_TRUE(spinUntil([&] { return previewSheet() != nullptr; }));
    // thumbnail0 is removed twice because the second picture moves into slot 0. When the last
    // picture is gone, the sheet closes by itself.
    for (int i = 0; i < 2; ++i) {
        previewSheet()
            ->findChild<QAbstractButton*>("thumbnail0")
            ->findChild<QAbstractButton*>("removeImage")
            ->click();
        drainEvents();
    }
    EXPECT_TRUE(spinUntil([&] { return previewSheet() == nullptr; }));

    runDetached(ImageSendPreviewSheet::show(page, {picture(0)}, "P", "peer"), "preview");
    ASSERT_TRUE(spinUntil([&] { return previewSheet() != nullptr; }));
    // The close button ends the second sheet. Neither way sends anything.
    previewSheet()->closeButton()->click();
    EXPECT_TRUE(spinUntil([&] { return previewSheet() == nullptr; }));
    drainEvents();
    EXPECT_TRUE(assetSends().isEmpty());
}

TEST_F(AttachmentTest, ARefusedPictureWarnsAndTheOthersStillGo) {
    // Every net.startSendAsset call is refused with code 1, so both pictures warn with the core's
    // message. The first refusal does not stop the second send.
    core->refuse.insert("net.startSendAsset", {1, "Service timeout"});
    openPrivate();
    runDetached(ImageSendPreviewSheet::show(page, {picture(0), picture(1)}, "P", "peer"), "preview");
    ASSERT_TRUE(spinUntil([&] { return previewSheet() != nullptr; }));
    previewSheet()->sendButton()->click();
    ASSERT_TRUE(spinUntil([&] { return warnings.size() == 2; }));
    EXPECT_EQ(assetSends().size(), 2);  // the refusal of the first did not stop the second
    EXPECT_EQ(warnings.first(), "Service timeout");
}

TEST_F(AttachmentTest, AHeldBackMemberSendsNoPicturesAndASendStartsTheCountdown) {
    // The group info makes this user a member; after a send, isHeldBack() turns true.
    core->groupPageInfo["g1"] = groupInfo("member", 30);
    openGroup();
    GroupChatPage* group = static_cast<GroupChatPage*>(page);
    // Not held back yet: three pictures go, then slow mode starts counting.
    ASSERT_FALSE(group->isHeldBack());
    // The group's sendCheck and afterSent are handed to the sheet, so it asks the group before
    // sending and tells it afterwards, which starts the countdown.
    runDetached(ImageSendPreviewSheet::show(
                    page, {picture(0), picture(1)}, "G", "g1", [group] { return group->sendCheck(); },
                    [group] { return group->afterSent(); }),
                "preview");
    ASSERT_TRUE(spinUntil([&] { return previewSheet() != nullptr; }));
    previewSheet()->sendButton()->click();
    // After the first send the group is held back. The second sheet closes on send and the count
    // stays at two.
    ASSERT_TRUE(spinUntil([&] { return group->isHeldBack(); }));
    EXPECT_TRUE(spinUntil([&] { return assetSends().size() == 2; }));

    // Now held back: the sheet closes and nothing is sent.
    runDetached(ImageSendPreviewSheet::show(
                    page, {picture(2)}, "G", "g1", [group] { return group->sendCheck(); },
                    [group] { return group->afterSent(); }),
                "preview");
    ASSERT_TRUE(spinUntil([&] { return previewSheet() != nullptr; }));
    previewSheet()->sendButton()->click();
    EXPECT_TRUE(spinUntil([&] { return previewSheet() == nullptr; }));
    drainEvents();
    EXPECT_EQ(assetSends().size(), 2);
}

TEST_F(AttachmentTest, ThumbnailsAreDecodedFourHundredWideAndUpright) {
    // 1600x1200 scaled to 400 wide keeps the 4:3 ratio: 1200 / 4 = 300, giving 400x300.
    const QString wide = picture(0, {1600, 1200});
    // A picture stored on its side with an EXIF orientation that turns it upright.
    QImage side(1200, 600, QImage::Format_RGB32);
    side.fill(Qt::red);
    const QString turned = folder.filePath("turned.jpg");
    QImageWriter writer(turned, "jpeg");
    // The 1200x600 image is stored with a 90-degree turn. Upright it is 600x1200, and at 400 wide
    // that becomes 400x800.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(side));
    openPrivate();
    runDetached(ImageSendPreviewSheet::show(page, {wide, turned}, "P", "peer"), "preview");
    // Thumbnails are decoded asynchronously and keyed by path, so the test waits until both are
    // in.
    ASSERT_TRUE(spinUntil([&] { return previewSheet() && previewSheet()->thumbnails().size() == 2; }));
    const QImage a = previewSheet()->thumbnails().value(wide);
    EXPECT_EQ(a.size(), QSize(400, 300));
    const QImage b = previewSheet()->thumbnails().value(turned);
    // Upright and 400 wide, in proportion.
    EXPECT_EQ(b.size(), QSize(400, 800)) << "the EXIF orientation was not applied";
}

}  // namespace
