// Renders the chat's attachment screens with a fake core into PNG files, in both themes and both
// layouts, for looking at them: attach_gallery <output folder>.
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include "await_task.h"
#include "chat_window.h"
#include "pages/chat/chat_attachments.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/drawing_board_page.h"
#include "pages/chat/group_chat_page.h"
#include "pages/chat/image_send_preview_sheet.h"
#include "pages/chat/private_chat_page.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "util/clipboard_image.h"

namespace {

// Handles pending events, waits 400 ms, then handles again, so work queued by timers during the
// wait is also done before the widget is grabbed into dir/name.png.
void save(QWidget& w, const QString& dir, const QString& name) {
    testing_support::drainEvents();
    QTest::qWait(400);
    testing_support::drainEvents();
    w.grab().save(dir + "/" + name + ".png");
}

// A landscape-like picture so the thumbnails show their cropping.
QString scene(const QString& folder, int index, QSize size) {
    // Each call draws a picture of its own size, so the four scenes differ in aspect ratio and the
    // thumbnails have to crop them differently.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    // Each index shifts the hue by 40 degrees, wrapped into 0–359: index 1 gives a sky from hue
    // 240 down to 60, and index 4 wraps 200 + 160 = 360 to 0.
    sky.setColorAt(0, QColor::fromHsv((200 + index * 40) % 360, 120, 240));
    sky.setColorAt(1, QColor::fromHsv((20 + index * 40) % 360, 90, 250));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor::fromHsv((120 + index * 30) % 360, 160, 120));
    p.setPen(Qt::NoPen);
    // The hill's centre sits below the bottom edge, at 1.1 times the height, so only its upper arc
    // shows.
    p.drawEllipse(QPointF(size.width() * 0.3, size.height() * 1.1), size.width() * 0.6, size.height() * 0.5);
    p.setBrush(QColor(255, 230, 120));
    // Both radii come from the height, so the sun stays round whatever the width: at 1600×1200 it
    // has a radius of 120 around (1200, 300).
    p.drawEllipse(QPointF(size.width() * 0.75, size.height() * 0.25), size.height() * 0.1,
                  size.height() * 0.1);
    p.end();
    // The index names the file, so a second call with the same index overwrites the first picture.
    const QString path = folder + QStringLiteral("/scene%1.jpg").arg(index);
    image.save(path, "JPEG");
    return path;
}

// Gives the fake core one contact, u-ann, and one group, g-hike, each with a history of 12
// messages. The group is active, has no slow mode and makes this user a joined member, so its
// composer has an attach button to click.
void people(ChatFakeCore& core) {
    UserSimpleInfo ann;
    ann.userId = "u-ann";
    ann.nickname = "Ann Lindqvist";
    core.users.insert("u-ann", ann);
    core.store.insert("u-ann", makeHistory("u-ann", "u-ann", 12));
    core.groupPageInfo.insert(
        "g-hike", QJsonObject{{"group_info", QJsonObject{{"local_group_id", "g-hike"},
                                                         {"name", "Weekend hikers"},
                                                         {"status", "active"},
                                                         {"slow_mode_interval", 0},
                                                         {"member_count", 4}}},
                              {"my_member_info", QJsonObject{{"role", "member"}, {"status", "joined"}}},
                              {"pending_request_count", 0}});
    core.store.insert("g-hike", makeHistory("g-hike", "u-mia", 12, "G"));
}

}  // namespace

int main(int argc, char** argv) {
    // This must be set before QApplication is built, so the screens render without any display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/attach_gallery");
    QDir().mkpath(dir);
    // The scenes live in this temporary folder until main returns; only the screenshots go to
    // `dir`.
    QTemporaryDir pictures;
    // The four scenes are a 4:3 landscape, a tall portrait, a square and a 5:2 panorama.
    const QStringList scenes = {
        scene(pictures.path(), 0, {1600, 1200}), scene(pictures.path(), 1, {900, 1600}),
        scene(pictures.path(), 2, {1200, 1200}), scene(pictures.path(), 3, {2000, 800})};
    struct Layout {
        const char* name;
        QSize size;
    } layouts[] = {{"narrow", {420, 800}}, {"wide", {1280, 800}}};
    // Two themes times two layouts give four passes. Each pass writes its shots with a suffix such
    // as "_narrow_dark".
    for (bool dark : {false, true}) {
        Theme::setMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
        for (const Layout& layout : layouts) {
            const QString suffix = QStringLiteral("_%1_%2").arg(layout.name, dark ? "dark" : "light");
            {
                // Each block builds its own fixture and destroys it at its closing brace, so no
                // screen leaks into the next shot.
                ChatWindowFixture f;
                people(*f.core);
                auto* page = new PrivateChatPage("u-ann", "Ann");
                f.navigator->push(page);
                f.show(layout.size.width(), layout.size.height());
                page->composer()->attachButton()->click();
                save(f.window, dir, "attach_sheet_private" + suffix);
            }
            {
                ChatWindowFixture f;
                people(*f.core);
                auto* page = new GroupChatPage("g-hike", "Weekend hikers");
                f.navigator->push(page);
                f.show(layout.size.width(), layout.size.height());
                page->composer()->attachButton()->click();
                save(f.window, dir, "attach_sheet_group" + suffix);
            }
            {
                ChatWindowFixture f;
                people(*f.core);
                auto* page = new PrivateChatPage("u-ann", "Ann");
                f.navigator->push(page);
                f.show(layout.size.width(), layout.size.height());
                // The sheet's task is started without being awaited. The loop below spins until
                // the sheet exists and has one thumbnail for each of the four scenes.
                runDetached(ImageSendPreviewSheet::show(page, scenes, "P", "u-ann"), "gallery");
                testing_support::spinUntil([&] {
                    auto* sheet = f.window.findChild<ImageSendPreviewSheet*>();
                    return sheet && sheet->thumbnails().size() == scenes.size();
                });
                if (auto* sheet = f.window.findChild<ImageSendPreviewSheet*>()) {
                    // Every picture is switched to its original-size state before the shot.
                    sheet->_toggleAllOriginal(true);
                }
                save(f.window, dir, "image_preview_sheet" + suffix);
            }
            {
                ChatWindowFixture f;
                people(*f.core);
                auto* page = new PrivateChatPage("u-ann", "Ann");
                f.navigator->push(page);
                f.show(layout.size.width(), layout.size.height());
                // The picture is loaded from the 1600×1200 scene and handed over as raw image
                // data, not as a file.
                const QImage big(scenes[0]);
                auto* data = new QMimeData();
                data->setImageData(big);
                auto picture = takeClipboardPicture(data);
                // The mime data is freed once the picture has been taken from it.
                delete data;
                auto shown = confirmPasteImage(page, std::move(*picture));
                // The scaled picture is drawn on a worker: the shot waits for it.
                QThreadPool::globalInstance()->waitForDone();
                QCoreApplication::processEvents();
                save(f.window, dir, "paste_dialog" + suffix);
            }
            {
                ChatWindowFixture f;
                people(*f.core);
                auto* page = new PrivateChatPage("u-ann", "Ann");
                f.navigator->push(page);
                f.show(layout.size.width(), layout.size.height());
                // Mixes one real picture with two paths that don't exist; one of them has a long
                // name with spaces, commas and parentheses.
                auto shown = confirmPasteFiles(
                    page,
                    {scenes[0], QStringLiteral("/home/ann/Documents/Quarterly report (final, revised).pdf"),
                     QStringLiteral("/home/ann/notes.txt")});
                save(f.window, dir, "paste_files_dialog" + suffix);
            }
            {
                ChatWindowFixture f;
                people(*f.core);
                auto* page = new PrivateChatPage("u-ann", "Ann");
                f.navigator->push(page);
                f.show(layout.size.width(), layout.size.height());
                QMimeData data;
                data.setUrls({QUrl::fromLocalFile(scenes[0])});
                // The drag events are sent straight to the page, with no real drag. The overlay is
                // photographed between the enter and the leave, and the leave clears it before the
                // fixture goes away.
                QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(page, &enter);
                save(f.window, dir, "drop_overlay" + suffix);
                QDragLeaveEvent leave;
                QCoreApplication::sendEvent(page, &leave);
            }
            {
                ChatWindowFixture f;
                // The board needs no people or history, so the fake core is left empty here.
                auto* board = new DrawingBoardPage();
                f.navigator->push(board);
                f.show(layout.size.width(), layout.size.height());
                DrawingCanvas* canvas = board->canvas();
                const QList<QColor> inks = Theme::of(board).drawing.inks;
                QList<QPointF> wave;
                // The wave has 61 points from x = 30 to 330, with y swinging 40 around 120.
                for (int i = 0; i <= 60; ++i) {
                    wave.append(QPointF(30 + i * 5, 120 + 40 * std::sin(i / 6.0)));
                }
                // The strokes use ink indices 0 to 3, so the theme must list at least four inks.
                canvas->addStroke({DrawingCanvas::Tool::Brush, inks[2], 6, wave});
                canvas->addStroke({DrawingCanvas::Tool::Rectangle, inks[1], 3, {{60, 220}, {220, 320}}});
                canvas->addStroke({DrawingCanvas::Tool::Circle, inks[3], 4, {{240, 220}, {340, 320}}});
                canvas->addStroke({DrawingCanvas::Tool::Line, inks[0], 2, {{40, 360}, {360, 400}}});
                // The eraser runs from (120,100) to (160,160) across the wave, which passes near
                // (120, 126) at i = 18, so the shot shows a gap cut into the brush stroke.
                canvas->addStroke({DrawingCanvas::Tool::Eraser, inks[0], 18, {{120, 100}, {160, 160}}});
                save(f.window, dir, "drawing_board" + suffix);
                // The paper export is written next to the screenshot, as drawing_export with the
                // same suffix.
                canvas->renderOnPaper(2).save(dir + "/drawing_export" + suffix + ".png");
            }
        }
    }
    return 0;
}
