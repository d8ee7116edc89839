/*
 * Tests dropping files onto a private chat. A drag with local file URLs from outside the client
 * shows an overlay while it hovers, and on drop each file is sent in order as an image, video or
 * file according to its lowercased extension. A drop of more than six files is refused, a file
 * over 100 MiB is skipped with an error while the rest still go, and anything that is not a
 * regular file is skipped without a word. Sends are read back from the fake core's recorded calls,
 * and errors from a hook on showError.
 */
#include <gtest/gtest.h>

#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include "attachment_fixture.h"
#include "pages/chat/chat_attachments.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/file_drop_target.h"
#include "pages/chat/private_chat_page.h"
#include "util/internal_drag_tracker.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// 100 * kMiB is 104857600 bytes, the largest size that is still accepted.
constexpr qint64 kMiB = 1024 * 1024;

class DropTest : public ::testing::Test, public AttachmentFixture {
protected:
    DropTest() {
        UserSimpleInfo peer;
        peer.userId = "peer";
        peer.nickname = "Pat";
        core->users.insert("peer", peer);
        // Routes error pop-ups into the fixture's list so each case can compare their texts.
        ShellServices::current().showError = [this](QWidget*, const QString& t) { errors.append(t); };
        page = new PrivateChatPage("peer", "Pat");
        navigator->push(page);
        show();
        spinUntil([&] { return page->peerInfo().has_value(); });
        drainEvents();
    }
    // A sparse file: its size is set, nothing is written, so 100 MiB costs no disk.
    QString sparse(const QString& name, qint64 size) {
        // EXPECT rather than ASSERT, because an ASSERT cannot return a value; a failed open still
        // yields the name.
        QFile f(folder.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return f.fileName();
    }
    // The caller owns the returned QMimeData; drop keeps it in a unique_ptr for both events.
    static QMimeData* files(const QStringList& paths) {
        auto* data = new QMimeData();
        QList<QUrl> urls;
        for (const QString& p : paths) {
            urls.append(QUrl::fromLocalFile(p));
        }
        data->setUrls(urls);
        return data;
    }
    // Enters over `target` (the composer's field by default, so the drag has to find the chat
    // through its parents), then drops; whether the drop was taken.
    bool drop(const QStringList& paths, QWidget* target = nullptr) {
        target = target ? target : page->composer()->field()->viewport();
        std::unique_ptr<QMimeData> data(files(paths));
        const QPoint at(target->width() / 2, target->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // Sampled between enter and drop, because the drop hides the overlay again.
        overlaySeen = page->attachments()->dropTarget()->overlay()->isVisible();
        QDropEvent dropped(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
        drainEvents();
        return dropped.isAccepted();
    }
    // Lists each send as "name:kind". Videos go through net.initVideoMessage, so they are labelled
    // video, and every asset send must have original set to false.
    QStringList sent() const {
        QStringList out;
        for (const FakeHandler::Call& c : core->asyncCalls) {
            if (c.method == "net.startSendAsset") {
                const QJsonObject b = c.body();
                EXPECT_FALSE(b.value("original").toBool());
                out.append(QFileInfo(b.value("file_path").toString()).fileName() + ":" +
                           b.value("content_type").toString());
            } else if (c.method == "net.initVideoMessage") {
                out.append(QFileInfo(c.body().value("file_path").toString()).fileName() + ":video");
            }
        }
        return out;
    }
    void settle(int expected) {
        // Waits up to 5000 ms for at least the expected sends; with 0 expected it returns at once.
        spinUntil([&] { return sent().size() >= expected; }, 5000);
        drainEvents();
    }

    PrivateChatPage* page = nullptr;
    bool overlaySeen = false;
};

TEST_F(DropTest, EachFileGoesByItsExtensionInTheOrderDropped) {
    // Upper-case extensions test the lowercasing, and README has no extension, so it goes as a
    // file.
    const QStringList paths = {sparse("photo.JPG", 10), sparse("clip.MOV", 10), sparse("notes.txt", 10),
                               sparse("README", 10)};
    EXPECT_TRUE(drop(paths));
    EXPECT_TRUE(overlaySeen);
    settle(4);
    EXPECT_EQ(sent(), QStringList({"photo.JPG:image", "clip.MOV:video", "notes.txt:file", "README:file"}));
    EXPECT_FALSE(page->attachments()->dropTarget()->overlay()->isVisible());
    EXPECT_EQ(page->composer()->text(), "") << "the field inserted the addresses";
}

TEST_F(DropTest, TheLimitsOfOneDrop) {
    // Six files all go, seven refuse the whole drop, exactly 100 MiB goes, and 101 MiB is skipped
    // while its neighbours still go in order.
    struct Case {
        const char* name;
        QList<QPair<QString, qint64>> files;
        QStringList sent;
        QStringList errors;
    } cases[] = {
        {"six files",
         {{"a.txt", 1}, {"b.txt", 1}, {"c.txt", 1}, {"d.txt", 1}, {"e.txt", 1}, {"f.txt", 1}},
         {"a.txt:file", "b.txt:file", "c.txt:file", "d.txt:file", "e.txt:file", "f.txt:file"},
         {}},
        {"seven files",
         {{"a.txt", 1}, {"b.txt", 1}, {"c.txt", 1}, {"d.txt", 1}, {"e.txt", 1}, {"f.txt", 1}, {"g.txt", 1}},
         {},
         {"Maximum 6 files per drop"}},
        {"exactly 100 MiB", {{"big.bin", 100 * kMiB}}, {"big.bin:file"}, {}},
        {"101 MiB among three",
         {{"one.png", 5}, {"huge.bin", 101 * kMiB}, {"two.txt", 5}, {"three.txt", 5}},
         {"one.png:image", "two.txt:file", "three.txt:file"},
         {"File size cannot exceed 100MB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // sent() reads every recorded call, so the calls and errors from earlier cases must be
        // cleared.
        core->asyncCalls.clear();
        errors.clear();
        QStringList paths;
        for (const auto& [name, size] : c.files) {
            paths.append(sparse(name, size));
        }
        drop(paths);
        settle(int(c.sent.size()));
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(errors, c.errors);
    }
}

TEST_F(DropTest, WhatIsNotARegularFileIsSkippedSilently) {
    const QString real = sparse("real.txt", 3);
    const QString dir = folder.filePath("folder");
    ASSERT_TRUE(QDir().mkdir(dir));
    const QString fifo = folder.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = folder.filePath("link.txt");
    ASSERT_TRUE(QFile::link(real, link));
    const QString dirLink = folder.filePath("dirlink");
    ASSERT_TRUE(QFile::link(dir, dirLink));
    const QString missing = folder.filePath("gone.txt");
    // Only the symlink to a regular file is sent, and under the link's own name; the folder, pipe,
    // missing file, folder link and device are all dropped.
    drop({dir, fifo, missing, link, dirLink, "/dev/null"});
    settle(1);
    EXPECT_EQ(sent(), QStringList({"link.txt:file"}));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DropTest, DragsFromInsideTheClientAreNeverTaken) {
    const QString file = sparse("inside.png", 3);
    {
        // Dragged out of a bubble and back over the chat.
        auto* drag = new QDrag(page);
        // The tracker marks this drag as internal; deleting the drag ends it.
        InternalDragTracker::track(drag);
        EXPECT_FALSE(drop({file}));
        EXPECT_FALSE(overlaySeen);
        delete drag;
    }
    drainEvents();
    EXPECT_TRUE(sent().isEmpty());
    // The tracker was cleared when that drag ended: the next one from the desktop is taken.
    EXPECT_TRUE(drop({file}));
    EXPECT_TRUE(overlaySeen);
    settle(1);
    EXPECT_EQ(sent(), QStringList({"inside.png:image"}));
}

TEST_F(DropTest, ADragWithoutLocalFilesShowsNoOverlayAndLeavingHidesIt) {
    // Events go straight to the page here, not through the composer field.
    QWidget* body = page;
    auto* text = new QMimeData();
    text->setText("words");
    std::unique_ptr<QMimeData> own(text);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(body, &enter);
    EXPECT_FALSE(page->attachments()->dropTarget()->overlay()->isVisible());

    std::unique_ptr<QMimeData> data(files({sparse("x.txt", 1)}));
    QDragEnterEvent enterFiles(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(body, &enterFiles);
    EXPECT_TRUE(page->attachments()->dropTarget()->overlay()->isVisible());
    // The overlay must cover the whole page.
    EXPECT_EQ(page->attachments()->dropTarget()->overlay()->geometry(), body->rect());
    // Leaving hides the overlay without sending anything.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(body, &leave);
    EXPECT_FALSE(page->attachments()->dropTarget()->overlay()->isVisible());
    drainEvents();
    EXPECT_TRUE(sent().isEmpty());
}

// Only the last extension of the file name counts, lowercased: a folder named a.png does not
// count, and archive.png.zip is not a picture.
TEST(FileDropClass, ByTheLowerCasedExtension) {
    struct Case {
        const char* path;
        FileDropTarget::FileClass kind;
    } cases[] = {
        {"/a/photo.JPG", FileDropTarget::FileClass::Picture},
        {"/a/p.heic", FileDropTarget::FileClass::Picture},
        {"/a/b.WebP", FileDropTarget::FileClass::Picture},
        {"/a/clip.MOV", FileDropTarget::FileClass::Video},
        {"/a/c.webm", FileDropTarget::FileClass::Video},
        {"/a/notes.txt", FileDropTarget::FileClass::Other},
        {"/a/README", FileDropTarget::FileClass::Other},
        {"/a.png/README", FileDropTarget::FileClass::Other},
        {"/a/archive.png.zip", FileDropTarget::FileClass::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileDropTarget::classify(c.path), c.kind) << c.path;
    }
}

}  // namespace
