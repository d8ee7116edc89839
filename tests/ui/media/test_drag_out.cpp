/*
 * Tests how chat media leave the window by drag: which messages give a draggable file, what name
 * each gets, how the files are copied into a staging folder, and how a drag starts from a bubble,
 * alone or through the selection shield. DragOutTest points the account folders at a temporary
 * support folder and installs a fake service host whose cache holds the staging folder. Tests that
 * start a drag install a runner that records the QDrag's URLs instead of running a real drag loop;
 * SetUp and TearDown reset it so no runner outlives its test's captured locals. writeFile puts a
 * file where localFilePath says the core keeps it, and media builds a message of a kind with
 * matching content.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "bubble_fixture.h"
#include "fake_service_host.h"
#include "pages/chat/message_list_view.h"
#include "util/internal_drag_tracker.h"
#include "util/local_paths.h"
#include "widgets/media/drag_out.h"
#include "widgets/media/staged_copy.h"

namespace {

using bubble_samples::kMe;
using bubble_samples::kPeer;

// 2026-03-04 05:06:07 in local time: the fallback name is made in local time.
const qint64 kStamp = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)).toMSecsSinceEpoch();

// An account folder whose files are written as the core keeps them, and a cache folder to stage in.
class DragOutTest : public BubbleFixture {
protected:
    void SetUp() override {
        BubbleFixture::SetUp();
        support = dir.path() + "/support";
        // The lambdas capture nothing, which is why `support` is a static member they can reach.
        setAccountDirsSource([] { return support; }, [] { return QString(kMe); });
        auto h = std::make_unique<FakeServiceHost>();
        h->cache = dir.path() + "/cache";
        ServiceHost::setInstance(std::move(h));
        DragOut::setRunnerForTest(nullptr);
    }
    // Both the runner and the folder source are undone so a later test sees neither this test's
    // paths nor its lambdas.
    void TearDown() override {
        DragOut::setRunnerForTest(nullptr);
        setAccountDirsSource(nullptr, nullptr);
        BubbleFixture::TearDown();
    }

    // Writes the core's file for `fileId`, with `ext` appended ("" for the bare id).
    QString writeFile(const QString& fileId, const QString& ext, const QByteArray& bytes = "bytes") {
        // For example "f-pic1" and ".jpg" give the core's path for that id with ".jpg" appended;
        // an empty `ext` leaves the bare path.
        const QString path = localFilePath(fileId) + ext;
        // The temporary support folder starts empty, so the file's parent folder must be made
        // first.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Every kind other than file and voice gets a width, a height and the ".jpg" extension, which
    // is why the video case below finds a ".jpg" file; burn_ttl is only written when positive.
    static Message media(const QString& kind, const QString& fileId, const QString& id,
                         const QString& fileName = {}, int burnTtl = 0) {
        QJsonObject content;
        if (kind == QLatin1String("file")) {
            content.insert("file", QJsonObject{{"file_name", fileName}, {"file_ext", ".pdf"}});
        } else if (kind == QLatin1String("voice")) {
            content.insert("voice", QJsonObject{{"file_ext", ".wav"}, {"duration", 3}});
        } else {
            content.insert(kind, QJsonObject{{"width", 400}, {"height", 300}, {"file_ext", ".jpg"}});
        }
        if (burnTtl > 0) {
            content.insert("burn_ttl", burnTtl);
        }
        Message m = bubble_samples::message(kind, content, kStamp, kPeer, id);
        // The file id ties the message to the file that writeFile made under the same id.
        m.assetFileId = fileId;
        return m;
    }

    QTemporaryDir dir;
    static inline QString support;
};

TEST_F(DragOutTest, OnlyDownloadedLastingFilesOfTheirOwnKindGiveAnItem) {
    writeFile("f-pic1", ".jpg");
    // Kept with no extension, to check that itemFor still finds the bare file.
    writeFile("f-bare", "");
    writeFile("f-vid1", ".jpg");
    writeFile("f-voc1", ".wav");
    struct Case {
        const char* name;
        Message message;
        QString expectedPath;  // "" = no item
    };
    // Each of these differs from the plain picture case in one field only, so an empty result can
    // be traced to that field.
    Message loading = media("image", "f-pic1", "c-loading");
    loading.assetStatus = "downloading";
    Message recalled = media("image", "f-pic1", "c-recalled");
    recalled.status = "recalled";
    Message burned = media("image", "f-pic1", "c-burned");
    burned.status = "burned";
    Message noId = media("image", "", "c-noid");
    const Case cases[] = {
        {"picture", media("image", "f-pic1", "c-1"), localFilePath("f-pic1") + ".jpg"},
        {"file kept without its extension", media("image", "f-bare", "c-2"), localFilePath("f-bare")},
        {"video", media("video", "f-vid1", "c-3"), localFilePath("f-vid1") + ".jpg"},
        {"not downloaded", loading, ""},
        {"recalled", recalled, ""},
        {"burned", burned, ""},
        {"burns when read", media("image", "f-pic1", "c-4", {}, 5), ""},
        {"no file id", noId, ""},
        {"file missing on this device", media("image", "f-gone", "c-5"), ""},
        {"voice", media("voice", "f-voc1", "c-6"), ""},
        {"text", bubble_samples::text("hi", kStamp), ""},
    };
    for (const Case& c : cases) {
        const auto item = DragOut::itemFor(c.message);
        // No item is turned into an empty path, so one comparison covers both outcomes.
        EXPECT_EQ(item ? item->path : QString(), c.expectedPath) << c.name;
    }
}

TEST_F(DragOutTest, SuggestedNamesAreSafeComponents) {
    struct Case {
        const char* name;
        Message message;
        QString expected;
    };
    const Case cases[] = {
        {"file's own name", media("file", "f-1", "c-1", "report.pdf"), "report.pdf"},
        {"empty file name", media("file", "f-1", "c-2", ""), "corvane_20260304_050607.pdf"},
        {"climbing name", media("file", "f-1", "c-3", "../x"), "x"},
        {"name with a folder", media("file", "f-1", "c-4", "a/b"), "b"},
        {"only dots", media("file", "f-1", "c-5", ".."), "corvane_20260304_050607.pdf"},
        {"bidi override", media("file", "f-1", "c-6", QString::fromUtf8("inv\u202Efdp.sh")), "invfdp.sh"},
        {"picture", media("image", "f-1", "c-7"), "corvane_20260304_050607.jpg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DragOut::dragFileName(c.message), c.expected) << c.name;
    }
    // A crafted extension adds nothing to the fallback name.
    Message odd = media("image", "f-1", "c-8");
    // The content is replaced whole, with an extension made of path parts; the fallback name then
    // gets no extension at all.
    odd.content = QStringLiteral(R"({"image":{"file_ext":"/../../x"}})");
    EXPECT_EQ(DragOut::dragFileName(odd), "corvane_20260304_050607");
}

TEST_F(DragOutTest, SelectionAddsTheOtherSelectedFilesOnlyWhenTheDraggedOneIsAmongThem) {
    for (const char* id : {"f-a", "f-b", "f-c", "f-d"}) {
        writeFile(id, ".jpg");
    }
    const Message a = media("image", "f-a", "c-a");
    const Message b = media("image", "f-b", "c-b");
    const Message c = media("image", "f-c", "c-c");
    const Message d = media("image", "f-d", "c-d");
    Message undownloaded = media("image", "f-d", "c-u");
    undownloaded.assetStatus = "failed";
    const Message words = bubble_samples::text("words", kStamp);
    const Message voice = media("voice", "f-d", "c-v");
    // Maps items to their source files' base names, which are the file ids, e.g. "f-a".
    const auto paths = [](const QList<DragOut::Item>& items) {
        QStringList out;
        for (const auto& i : items) {
            out << QFileInfo(i.path).completeBaseName();
        }
        return out;
    };
    struct Case {
        const char* name;
        Message own;
        std::optional<QList<Message>> selected;
        QStringList expected;
    };
    const Case cases[] = {
        {"no selection", a, std::nullopt, {"f-a"}},
        {"one of three selected", b, QList<Message>{a, b, c}, {"f-b", "f-a", "f-c"}},
        {"not selected while others are", d, QList<Message>{a, b, c}, {"f-d"}},
        {"the only selected", a, QList<Message>{a}, {"f-a"}},
        {"texts, voice and undownloaded left out",
         c,
         QList<Message>{words, c, undownloaded, voice, a},
         {"f-c", "f-a"}},
        {"own not draggable", undownloaded, QList<Message>{a, undownloaded}, {}},
    };
    for (const Case& cs : cases) {
        EXPECT_EQ(paths(DragOut::itemsFor(cs.own, cs.selected)), cs.expected) << cs.name;
    }
}

TEST_F(DragOutTest, StagingCopiesUnderTheNamesNumbersDuplicatesAndEmptiesTheFolderFirst) {
    const QString one = writeFile("f-one", ".jpg", "first");
    const QString two = writeFile("f-two", ".jpg", "second");
    const QString staging = dir.path() + "/cache/drag";
    // Two sources under one name: the second is numbered " (2)" before its extension.
    const QList<QUrl> urls = DragOut::stage(staging, {{one, "photo.jpg"}, {two, "photo.jpg"}});
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0], QUrl::fromLocalFile(staging + "/photo.jpg"));
    EXPECT_EQ(urls[1], QUrl::fromLocalFile(staging + "/photo (2).jpg"));
    QFile staged(urls[1].toLocalFile());
    ASSERT_TRUE(staged.open(QIODevice::ReadOnly));
    EXPECT_EQ(staged.readAll(), "second");
    // The mask 0x0077 holds every group and other permission bit, so the staged copy may be
    // readable only by its owner.
    EXPECT_EQ(QFileInfo(urls[0].toLocalFile()).permissions() & 0x0077, 0) << "the copy is the user's alone";
    // A program that writes into the dropped file in place leaves the chat's own file as it was.
    QFile edited(urls[0].toLocalFile());
    ASSERT_TRUE(edited.open(QIODevice::ReadWrite));
    // Writing into the staged file leaves the original reading "first", so staging makes a copy,
    // not a link.
    edited.write("FIRST");
    edited.close();
    QFile kept(one);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "first");
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(staging).constData(), &folder), 0);
    // The staging folder itself is open to its owner only.
    EXPECT_EQ(folder.st_mode & 077, 0u);

    // The next drag starts from an empty folder; the core's own file is untouched.
    const QList<QUrl> again = DragOut::stage(staging, {{two, "other.jpg"}});
    // The earlier "photo.jpg" files are gone: each stage call empties the folder before copying.
    EXPECT_EQ(QDir(staging).entryList(QDir::Files), QStringList{"other.jpg"});
    ASSERT_EQ(again.size(), 1);
    EXPECT_TRUE(QFile::exists(one));
    // A file that cannot be staged is left out, the others go on.
    EXPECT_EQ(DragOut::stage(staging, {{dir.path() + "/missing", "a.jpg"}, {one, "b.jpg"}}).size(), 1);
    DragOut::clearStaging();
    // clearStaging removes the folder itself, not only its files.
    EXPECT_FALSE(QFileInfo::exists(staging));
}

// A large video is copied in the background under a hidden name: its URL is handed out at once, a
// second one of the same name is numbered although the first is not written yet, and each appears
// whole under its name once copied, with nothing hidden left behind.
TEST_F(DragOutTest, LargeFilesAreCopiedInTheBackgroundAndAppearOnlyWhenWhole) {
    // Writes a short head, grows the file 4096 bytes past the size copied at once, and ends it
    // with "tail", so checking both ends shows a whole copy without writing the middle.
    const auto writeLarge = [&](const QString& fileId, const QByteArray& head) {
        const QString path = writeFile(fileId, ".mp4", head);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        f.resize(StagedCopy::kCopyNowBytes + 4096);  // sparse: cheap to write
        f.seek(f.size() - 4);
        f.write("tail");
        return path;
    };
    const QString one = writeLarge("f-big1", "one");
    const QString two = writeLarge("f-big2", "two");
    const QString staging = dir.path() + "/cache/drag";
    // Both URLs come back before the copies are done, and the second name is already numbered.
    const QList<QUrl> urls = DragOut::stage(staging, {{one, "clip.mp4"}, {two, "clip.mp4"}});
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0], QUrl::fromLocalFile(staging + "/clip.mp4"));
    EXPECT_EQ(urls[1], QUrl::fromLocalFile(staging + "/clip (2).mp4"));
    // Blocks until the background copies end; without it the listing below could run while copies
    // are still under their hidden names.
    StagedCopy::waitForCopies();
    // Hidden files are listed too, so a hidden name left behind would fail the comparison.
    EXPECT_EQ(QDir(staging).entryList(QDir::Files | QDir::Hidden), QStringList({"clip (2).mp4", "clip.mp4"}));
    for (const auto& [url, head] :
         {std::pair{urls[0], QByteArray("one")}, std::pair{urls[1], QByteArray("two")}}) {
        QFile f(url.toLocalFile());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.size(), StagedCopy::kCopyNowBytes + 4096);
        EXPECT_EQ(f.read(3), head);
        f.seek(f.size() - 4);
        EXPECT_EQ(f.read(4), "tail");
    }
    struct stat copy {
    }, original{};
    ASSERT_EQ(::stat(QFile::encodeName(urls[0].toLocalFile()).constData(), &copy), 0);
    ASSERT_EQ(::stat(QFile::encodeName(one).constData(), &original), 0);
    // A different inode shows a separate copy, not a hard link to the core's file.
    EXPECT_NE(copy.st_ino, original.st_ino);
    EXPECT_EQ(copy.st_mode & 077, 0u);
}

// Pressing on a picture and moving past the drag distance runs one drag of the staged file, marked as
// internal while it runs, offering copy only; the release after it opens nothing.
TEST_F(DragOutTest, DraggingAPictureBubbleRunsAnInternalCopyDragOfTheStagedFile) {
    writeFile("f-pic", ".jpg");
    int taps = 0;
    struct Run {
        QList<QUrl> urls;
        Qt::DropActions actions;
        bool internal = false;
    };
    QList<Run> runs;
    // Stands in for the drag loop: records the URLs, the actions offered and whether the tracker
    // reports an internal drag while it runs, and answers as if the drop copied.
    DragOut::setRunnerForTest([&](QDrag* drag, Qt::DropActions actions) {
        runs.append({drag->mimeData()->urls(), actions, InternalDragTracker::isDragging()});
        return Qt::CopyAction;
    });
    // Binds a fresh bubble with a tap counter, then sends press, a move 5 px past the drag
    // distance, and release, each delivered at once by sendEvent.
    const auto dragOn = [&](const Message& m) {
        MessageBubbleParams p = params(m);
        p.onImageTap = [&] { ++taps; };
        bind(p);
        const QPoint from = bubble->geometryNow().content.center();
        const QPoint to = from + QPoint(QApplication::startDragDistance() + 5, 0);
        QMouseEvent press(QEvent::MouseButtonPress, from, bubble->mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bubble, &press);
        QMouseEvent move(QEvent::MouseMove, to, bubble->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(bubble, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, bubble->mapToGlobal(to), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bubble, &release);
        testing_support::drainEvents();
    };

    dragOn(media("image", "f-pic", "c-1"));
    ASSERT_EQ(runs.size(), 1);
    ASSERT_EQ(runs[0].urls.size(), 1);
    // The picture has no name of its own, so it is staged under the fallback name in the staging
    // folder.
    EXPECT_EQ(runs[0].urls[0].toLocalFile(), DragOut::stagingDir() + "/corvane_20260304_050607.jpg");
    EXPECT_EQ(runs[0].actions, Qt::DropActions(Qt::CopyAction));
    EXPECT_TRUE(runs[0].internal);
    // The tracker must be cleared once the drag returns.
    EXPECT_FALSE(InternalDragTracker::isDragging());
    // The release after the drag must not count as a tap that opens the picture.
    EXPECT_EQ(taps, 0);

    // A burn picture stays in the window: no drag, and the gesture goes on as before.
    dragOn(media("image", "f-pic", "c-2", {}, 5));
    // Still one run: the burn picture started no drag.
    EXPECT_EQ(runs.size(), 1);
}

// While choosing, the selection shield lies over every row; a press on a chosen picture that moves
// past the drag distance still drags every chosen file out together, and toggles nothing.
TEST_F(DragOutTest, ChosenFilesAreDraggedOutTogetherThroughTheSelectionShield) {
    writeFile("f-a", ".jpg");
    writeFile("f-b", ".jpg");
    const QList<Message> rows = {media("image", "f-a", "c-a"), media("image", "f-b", "c-b")};
    QList<QList<QUrl>> runs;
    DragOut::setRunnerForTest([&](QDrag* drag, Qt::DropActions) {
        runs.append(drag->mimeData()->urls());
        return Qt::CopyAction;
    });
    // The fixture's own bubble is hidden and a list view over the page shows both rows, so the
    // selection shield can lie over them.
    bubble->hide();
    auto* list = new MessageListView(page);
    list->setGeometry(page->rect());
    MessageListView::Source source;
    source.messageCount = [&] { return int(rows.size()); };
    source.params = [&](int i) {
        MessageBubbleParams p = params(rows[i]);
        p.panelWidth = list->rowWidth();
        // Each row reports both messages as chosen, so a drag from either carries both files.
        p.selectedMessages = [&] { return rows; };
        return p;
    };
    source.identity = [&](int i) { return rows[i].messageKey(); };
    // A fixed version tells the list that no row's content changes.
    source.version = [](int) { return size_t(1); };
    list->setSource(std::move(source));
    int toggles = 0;
    // Every row counts as chosen, and each toggle is counted so the drag can be shown to toggle
    // nothing.
    list->setSelection(MessageListView::Selection{[](int) { return true; }, [&](int) { ++toggles; }});
    list->show();
    testing_support::drainEvents();
    MessageBubble* second = list->bubbleAt(1);
    ASSERT_NE(second, nullptr);
    QWidget* viewport = list->viewport();
    const QPoint from = second->mapTo(viewport, second->geometryNow().content.center());
    const QPoint to = from + QPoint(QApplication::startDragDistance() + 5, 0);
    // The press must land on the shield, not on the bubble, for the test to check the path through
    // it.
    QWidget* hit = viewport->childAt(from);
    ASSERT_NE(hit, nullptr);
    ASSERT_EQ(hit->objectName(), "selectionShield");
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        // Points are given in the viewport's coordinates and converted to the shield's before each
        // event is sent to it.
        const QPoint local = hit->mapFrom(viewport, at);
        QMouseEvent e(type, local, hit->mapToGlobal(local), button, held, Qt::NoModifier);
        QApplication::sendEvent(hit, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    testing_support::drainEvents();
    ASSERT_EQ(runs.size(), 1);
    QStringList names;
    for (const QUrl& url : runs[0]) {
        names.append(url.fileName());
    }
    // The dragged one first, then the other chosen file.
    EXPECT_EQ(names.size(), 2);
    EXPECT_EQ(toggles, 0);

    // A tap on the row still toggles it.
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
    // A press and release with no movement toggles the row once and starts no drag.
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(runs.size(), 1);
}

}  // namespace
