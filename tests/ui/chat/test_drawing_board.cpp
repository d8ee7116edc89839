/*
 * Tests the drawing board that a private chat opens from its attachments. The cases cover strokes
 * drawn with the mouse or added directly, undo, redo and clear, the width slider, and rendering
 * onto white paper at twice the size. Sending writes an owner-only file into the drawing folder
 * and then starts net.startSendAsset. Each fixture points the XDG cache, data and config folders
 * into its own temporary folder, opens the board through the chat, and deletes the drawing folder
 * at the end. The failure cases check that a hidden canvas keeps the page with a warning line and
 * that an unwritable folder reports sendFailed without sending.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "attachment_fixture.h"
#include "l10n/current_localizations.h"
#include "pages/chat/chat_attachments.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/drawing_board_page.h"
#include "pages/chat/private_chat_page.h"
#include "services/detached.h"
#include "warning_capture.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// Aggregate initialization fills the Stroke in field order: tool, colour, width, then points.
DrawingCanvas::Stroke stroke(DrawingCanvas::Tool tool, QColor color, qreal width, QList<QPointF> points) {
    return {tool, color, width, std::move(points)};
}

// lstat reports a symlink's own mode rather than its target's, and a missing path yields -1, which
// matches no expected mode. Only the permission bits are kept, so a file created with 0600
// compares equal to 0600.
int modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return -1;
    }
    return int(st.st_mode & 0777);
}

// Each case draws into a cache folder of its own: ctest runs the cases side by side in separate
// processes, and a folder they shared would be emptied under one case by another's set-up.
void useCacheIn(const QString& dir) {
    // With test mode off, QStandardPaths resolves its locations from the XDG variables set below
    // and not from its own test locations.
    QStandardPaths::setTestModeEnabled(false);
    for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        // Each variable gets its own subfolder, for example dir/XDG_CACHE_HOME.
        qputenv(name, QFile::encodeName(dir + "/" + QString::fromLatin1(name)));
    }
}

class DrawingTest : public ::testing::Test, public AttachmentFixture {
protected:
    DrawingTest() {
        useCacheIn(folder.path());
        UserSimpleInfo peer;
        peer.userId = "peer";
        peer.nickname = "Pat";
        core->users.insert("peer", peer);
    }
    // The constructor redirected the cache, so this removes only this case's drawing folder.
    ~DrawingTest() override { QDir(ChatAttachments::drawingFolder()).removeRecursively(); }
    // Pushes the chat, waits for its peer info, runs _openDrawing detached, and waits for the
    // board to appear. The waits' results are ignored, so this returns null if the board never
    // opens, and callers assert on that.
    DrawingBoardPage* openBoard() {
        page = new PrivateChatPage("peer", "Pat");
        navigator->push(page);
        show();
        spinUntil([&] { return page->peerInfo().has_value(); });
        runDetached(page->attachments()->_openDrawing(), "drawing");
        spinUntil([&] { return navigator->findChild<DrawingBoardPage*>() != nullptr; });
        drainEvents();
        return navigator->findChild<DrawingBoardPage*>();
    }
    QStringList drawings() const { return QDir(ChatAttachments::drawingFolder()).entryList(QDir::Files); }
    PrivateChatPage* page = nullptr;
};

TEST_F(DrawingTest, SendWritesTwiceTheSizeOnWhiteToAPrivateFileAndSendsIt) {
    DrawingBoardPage* board = openBoard();
    ASSERT_NE(board, nullptr);
    DrawingCanvas* canvas = board->canvas();
    // The export is expected at twice this logical size.
    const QSize logical = canvas->size();
    ASSERT_FALSE(logical.isEmpty());
    // A stroke drawn with the mouse, in the default black ink.
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(canvas, QPoint(60, 40));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(100, 60));
    ASSERT_EQ(canvas->strokes().size(), 1);

    board->sendButton()->click();
    // Waits for exactly one send call, so a second send would fail the test.
    ASSERT_TRUE(spinUntil([&] { return core->asyncCount("net.startSendAsset") == 1; }));
    const QJsonObject body = core->lastAsyncBody("net.startSendAsset");
    const QString path = body.value("file_path").toString();
    EXPECT_EQ(body.value("content_type").toString(), "image");
    EXPECT_FALSE(body.value("original").toBool());
    EXPECT_EQ(QFileInfo(path).path(), ChatAttachments::drawingFolder());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("drawing_"));
    // The file must be owner read/write only, and the folder must be owner-only as well.
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(ChatAttachments::drawingFolder()), 0700);

    const QImage png(path);
    // A 300×400 canvas, for example, must export at 600×800.
    EXPECT_EQ(png.size(), logical * 2);
    // Untouched paper is opaque white, the stroke is dark.
    EXPECT_EQ(png.pixelColor(png.width() - 1, png.height() - 1), QColor(Qt::white));
    EXPECT_EQ(png.pixelColor(0, 0).alpha(), 255);
    // Export pixel (40, 40) is logical (20, 20), the point where the mouse was pressed.
    EXPECT_LT(png.pixelColor(40, 40).lightness(), 60);
}

// A capture that cannot be made keeps the page open with its drawing and prints its line in every
// build; a send that works prints nothing.
TEST_F(DrawingTest, AFailedCapturePrintsItsLineAndKeepsThePage) {
    DrawingBoardPage* board = openBoard();
    ASSERT_NE(board, nullptr);
    board->canvas()->addStroke(stroke(DrawingCanvas::Tool::Pen, Qt::red, 4, {{5, 5}, {50, 50}}));
    {
        WarningCapture log;
        // A hidden canvas has no picture to take, so the capture fails.
        board->canvas()->hide();
        board->sendButton()->click();
        drainEvents();
        EXPECT_EQ(log.startingWith("drawing board:"),
                  QStringList{"drawing board: not shown, no picture to take"});
        // The board stays on top and keeps its stroke, so nothing drawn is lost.
        EXPECT_EQ(navigator->top(), board);
        EXPECT_EQ(board->canvas()->strokes().size(), 1);
    }
    // A fresh capture starts empty, so only lines printed by the working send are counted.
    WarningCapture log;
    board->canvas()->show();
    drainEvents();
    board->sendButton()->click();
    ASSERT_TRUE(spinUntil([&] { return core->asyncCount("net.startSendAsset") == 1; }));
    EXPECT_TRUE(log.startingWith("drawing board:").isEmpty());
}

// A drawing whose file cannot be written (here a file stands where its folder goes) is not lost in
// silence: the board has closed, so the chat says that nothing was sent.
TEST_F(DrawingTest, ADrawingThatCannotBeWrittenSaysItWasNotSent) {
    const QString folder = ChatAttachments::drawingFolder();
    // Creates the folder's parent and puts a plain file at the folder's own path, so the drawing
    // folder cannot be created.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    DrawingBoardPage* board = openBoard();
    ASSERT_NE(board, nullptr);
    board->canvas()->addStroke(stroke(DrawingCanvas::Tool::Pen, Qt::red, 4, {{5, 5}, {50, 50}}));
    board->sendButton()->click();
    // The board has already closed, so the fixture's warnings are the only place the failure can
    // show.
    ASSERT_TRUE(spinUntil([&] { return !warnings.isEmpty(); })) << "nothing was said";
    EXPECT_EQ(warnings, QStringList{l10n().sendFailed()});
    EXPECT_EQ(core->asyncCount("net.startSendAsset"), 0);
    // Removes the blocking file so the folder path is free again for the destructor and later
    // cases.
    QFile::remove(folder);
}

TEST_F(DrawingTest, LeavingByBackSendsAndWritesNothing) {
    DrawingBoardPage* board = openBoard();
    board->canvas()->addStroke(stroke(DrawingCanvas::Tool::Pen, Qt::red, 4, {{5, 5}, {50, 50}}));
    // Popping is the back path, as opposed to the send button.
    navigator->pop();
    drainEvents();
    // Waits up to 3000 ms for the board to be deleted before checking that nothing was sent or
    // written.
    spinUntil([&] { return navigator->findChild<DrawingBoardPage*>() == nullptr; }, 3000);
    drainEvents();
    EXPECT_EQ(core->asyncCount("net.startSendAsset"), 0);
    EXPECT_TRUE(drawings().isEmpty());
}

TEST_F(DrawingTest, TheWidthSlidesContinuouslyFromOneToFifteen) {
    DrawingBoardPage* board = openBoard();
    ASSERT_NE(board, nullptr);
    QSlider* slider = board->widthSlider();
    auto* label = board->findChild<QLabel*>(QStringLiteral("drawingWidthValue"));
    ASSERT_NE(label, nullptr);
    // The default width is 3, shown without a decimal part.
    EXPECT_DOUBLE_EQ(board->canvas()->strokeWidth(), 3.0);
    EXPECT_EQ(label->text(), QStringLiteral("3"));
    struct Case {
        Qt::Key key;
        double width;
        const char* shown;
    };
    // A small step moves by a tenth of a pixel, not to the next whole width; the ends are 1 and 15.
    for (const Case& c : {Case{Qt::Key_Right, 3.1, "3.1"}, Case{Qt::Key_Left, 3.0, "3"},
                          Case{Qt::Key_Home, 1.0, "1"}, Case{Qt::Key_End, 15.0, "15"}}) {
        SCOPED_TRACE(c.shown);
        QTest::keyClick(slider, c.key);
        // A tenth-step that lands on 3.1 need not be exactly 3.1 in binary, hence the tolerance.
        EXPECT_NEAR(board->canvas()->strokeWidth(), c.width, 1e-9);
        // Whole widths are shown without ".0", and fractional ones with one decimal.
        EXPECT_EQ(label->text(), QString::fromLatin1(c.shown));
    }
}

TEST_F(DrawingTest, UndoRedoAndClear) {
    DrawingBoardPage* board = openBoard();
    DrawingCanvas* canvas = board->canvas();
    const auto a = stroke(DrawingCanvas::Tool::Pen, Qt::red, 4, {{5, 5}, {50, 50}});
    // White on white leaves no mark but is part of the history.
    const auto b = stroke(DrawingCanvas::Tool::Brush, Qt::white, 6, {{10, 60}, {40, 70}, {80, 60}});
    canvas->addStroke(a);
    canvas->addStroke(b);
    EXPECT_EQ(canvas->strokes().size(), 2);
    // Undo removes the last stroke and makes it available to redo.
    board->undoButton()->click();
    EXPECT_EQ(canvas->strokes().size(), 1);
    EXPECT_TRUE(board->redoButton()->isEnabled());
    board->redoButton()->click();
    ASSERT_EQ(canvas->strokes().size(), 2);
    // Redo restores the white brush stroke, not the red pen one.
    EXPECT_EQ(canvas->strokes().last().color, QColor(Qt::white));
    // A new stroke after an undo drops what could have been redone.
    board->undoButton()->click();
    canvas->addStroke(a);
    EXPECT_FALSE(canvas->canRedo());
    // Clear empties both stacks: nothing comes back.
    board->clearButton()->click();
    EXPECT_TRUE(canvas->strokes().isEmpty());
    EXPECT_FALSE(board->undoButton()->isEnabled());
    EXPECT_FALSE(board->redoButton()->isEnabled());
    // After clear both calls do nothing, because no history is left.
    canvas->undo();
    canvas->redo();
    EXPECT_TRUE(canvas->strokes().isEmpty());
}

TEST_F(DrawingTest, EachToolMarksTheExportAndTheEraserShowsThePaper) {
    // In each case one logical point must be inked and one must be white. The rectangle and circle
    // from (20,20) to (80,80) are outlines, so their edge at (20,50) or (50,20) is dark and the
    // centre is white. A width-30 eraser from x 40 to 60 over a width-20 black line leaves (15,50)
    // inked and turns (50,50) back to white.
    struct Case {
        const char* name;
        QList<DrawingCanvas::Stroke> strokes;
        QPoint inked;  // logical point expected dark
        QPoint clean;  // logical point expected white
    } cases[] = {
        {"pen", {stroke(DrawingCanvas::Tool::Pen, Qt::black, 6, {{10, 10}, {90, 10}})}, {50, 10}, {50, 40}},
        {"brush",
         {stroke(DrawingCanvas::Tool::Brush, Qt::black, 6, {{10, 30}, {50, 30}, {90, 30}})},
         {50, 30},
         {50, 60}},
        {"line", {stroke(DrawingCanvas::Tool::Line, Qt::black, 6, {{10, 50}, {90, 50}})}, {50, 50}, {50, 20}},
        {"rectangle",
         {stroke(DrawingCanvas::Tool::Rectangle, Qt::black, 4, {{20, 20}, {80, 80}})},
         {20, 50},
         {50, 50}},
        {"circle",
         {stroke(DrawingCanvas::Tool::Circle, Qt::black, 4, {{20, 20}, {80, 80}})},
         {50, 20},
         {50, 50}},
        {"eraser over ink",
         {stroke(DrawingCanvas::Tool::Pen, Qt::black, 20, {{10, 50}, {90, 50}}),
          stroke(DrawingCanvas::Tool::Eraser, Qt::black, 30, {{40, 50}, {60, 50}})},
         {15, 50},
         {50, 50}},
    };
    // A standalone canvas of fixed size needs no chat or board around it.
    DrawingCanvas canvas;
    canvas.resize(100, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing between cases keeps earlier strokes out of each render.
        canvas.clear();
        for (const auto& s : c.strokes) {
            canvas.addStroke(s);
        }
        // A factor of 2 turns 100×100 into 200×200, so each logical point is read at twice its
        // coordinates; for example (50,10) is read at (100,20).
        const QImage out = canvas.renderOnPaper(2);
        ASSERT_EQ(out.size(), QSize(200, 200));
        EXPECT_LT(out.pixelColor(c.inked * 2).lightness(), 80);
        EXPECT_EQ(out.pixelColor(c.clean * 2), QColor(Qt::white));
    }
}

// This test uses no fixture, only its own temporary cache folder.
TEST(DrawingFile, IsCreatedNewWithOwnerOnlyModeInAPrivateFolder) {
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    useCacheIn(cache.path());
    const QString folder = ChatAttachments::drawingFolder();
    // Proves that the drawing folder follows the XDG redirect, so the test never touches a real
    // cache.
    ASSERT_TRUE(folder.startsWith(cache.path()));
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);  // an older, wider folder is narrowed
    // writeDrawing takes the bytes and returns the new file's path, or an empty string on failure.
    const QString a = ChatAttachments::writeDrawing("first");
    const QString b = ChatAttachments::writeDrawing("second");
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_NE(a, b);  // never over the previous one, even within one millisecond
    EXPECT_EQ(modeOf(a), 0600);
    EXPECT_EQ(modeOf(folder), 0700);
    QFile fa(a);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly));
    EXPECT_EQ(fa.readAll(), "first");
    // Removes the folder the writes created.
    QDir(folder).removeRecursively();
}

}  // namespace
