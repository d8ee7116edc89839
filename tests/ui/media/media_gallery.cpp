// Renders the media views and pages into PNG files, in both themes and in the narrow and wide
// window: media_gallery <output folder>.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "answering_fake_handler.h"
#include "await_task.h"
#include "common/global.h"
#include "fake_service_host.h"
#include "pages/media/full_screen_gallery_page.h"
#include "pages/media/fullscreen_video_page.h"
#include "pages/media/voice_recorder_controls.h"
#include "pages/media/voice_recorder_widget.h"
#include "platform/audio_recorder_factory.h"
#include "platform/fake_audio_player.h"
#include "platform/fake_audio_recorder.h"
#include "services/voice_player_service.h"
#include "theme/theme.h"
#include "ui/navigator.h"
#include "util/local_paths.h"
#include "widgets/media/asset_image_widget.h"
#include "widgets/media/asset_video_widget.h"
#include "widgets/media/asset_voice_widget.h"
#include "widgets/media/voice_playback_bar.h"
#include "widgets/network_image_full_page.h"
#include "widgets/zoomable_image.h"

namespace {

// The account-directories lambda in main returns this, so every `localFilePath` lands in the
// temporary folder that is removed when main returns.
QString gSupport;
// Messages built with `own` carry this as their sender, and main makes it the current user, so
// they count as the viewer's own.
constexpr char kMe[] = "u-me";

// Draws a gradient, a circle and a triangle, then saves the result as a JPEG at quality 90 under
// the file id's local path. The folder is created first because it may not exist yet. The path is
// returned for reuse.
QString writePicture(const QString& fileId, QSize size) {
    const QString path = localFilePath(fileId) + ".jpg";
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_RGB32);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(0xFF0EA5E9));
    g.setColorAt(1, QColor(0xFFF97316));
    QPainter p(&image);
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(0xFFFDE68A));
    p.setPen(Qt::NoPen);
    // Both sides of the ellipse's box come from the width, so it stays a circle; at 1600×1200 that
    // is 320 px across, with its corner at (960, 180).
    p.drawEllipse(QRectF(size.width() * 0.6, size.height() * 0.15, size.width() * 0.2, size.width() * 0.2));
    p.setBrush(QColor(0xFF166534));
    QPolygonF hill;
    // At 1600×1200 the corners are (0, 1200), (560, 540) and (1120, 1200).
    hill << QPointF(0, size.height()) << QPointF(size.width() * 0.35, size.height() * 0.45)
         << QPointF(size.width() * 0.7, size.height());
    p.drawPolygon(hill);
    p.end();
    image.save(path, "JPEG", 90);
    return path;
}

// Builds a sent message whose content nests `part` under `kind`. For example, "voice" with
// {"duration":75} gives {"voice":{"duration":75}}. `part` is pasted in raw, so it must already be
// valid JSON.
Message media(const char* kind, const QString& id, const QString& fileId, const char* status, bool own,
              const QString& part) {
    Message m;
    m.clientMessageId = id;
    m.senderId = own ? kMe : "u-ann";
    m.contentType = kind;
    m.assetFileId = fileId;
    m.assetStatus = status;
    m.status = "sent";
    m.content = QStringLiteral(R"({"%1":%2})").arg(kind, part);
    return m;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(11);
    l->setFont(f);
    return l;
}

// The bubble-sized views in their states, on the chat's page colour.
void viewsSheet(const QString& dir, const QString& suffix, int width) {
    // The page fills its own background with the theme's page colour, so `grab` captures that
    // colour rather than a transparent area.
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, Theme::of(&page).pageBackground);
    page.setPalette(pal);
    auto* column = new QVBoxLayout(&page);
    auto* bar = new VoicePlaybackBar(&page);
    column->addWidget(caption("Playback bar (a voice loaded and playing at 1.5)", &page));
    column->addWidget(bar);
    const char* voicePart = R"({"duration":75,"file_ext":".wav"})";
    struct VoiceRow {
        const char* label;
        Message message;
        bool own;
    };
    // The first row's message id "v1" is the one `play` is given at the end, so only that view
    // shows as playing.
    const VoiceRow voices[] = {
        {"Voice, received, playing", media("voice", "v1", "fv01", "done", false, voicePart), false},
        {"Voice, own, idle", media("voice", "v2", "fv02", "done", true, voicePart), true},
        {"Voice, downloading / failed / uploading",
         media("voice", "v3", "fv03", "downloading", false, voicePart), false},
    };
    for (const VoiceRow& v : voices) {
        column->addWidget(caption(v.label, &page));
        auto* row = new QHBoxLayout();
        // Each view sits in a holder 16 px wider and 12 px taller, shifted by (8, 6), which leaves
        // an even margin around it. The holder takes the theme's primary colour for own messages
        // and its surface colour otherwise, as a bubble behind the view.
        auto addVoice = [&](const Message& m, bool own) {
            auto* holder = new QWidget(&page);
            holder->setFixedSize(AssetVoiceWidget::kWidth + 16, AssetVoiceWidget::kHeight + 12);
            holder->setAutoFillBackground(true);
            QPalette hp = holder->palette();
            hp.setColor(QPalette::Window, own ? Theme::of(&page).primary : Theme::of(&page).surface);
            holder->setPalette(hp);
            auto* view = new AssetVoiceWidget(m, m.parsedContent().voice, own, holder);
            view->move(8, 6);
            row->addWidget(holder);
        };
        addVoice(v.message, v.own);
        // Only the downloading row adds a failed view and an uploading view beside it, to match
        // its caption.
        if (QString(v.label).contains("downloading")) {
            addVoice(media("voice", "v4", "fv04", "failed", false, voicePart), false);
            addVoice(media("voice", "v5", "fv05", "uploading", true, voicePart), true);
        }
        row->addStretch();
        column->addLayout(row);
    }
    column->addWidget(
        caption("Pictures: shown, uploading, load failed, retry, tap to download, downloading", &page));
    auto* pictures = new QGridLayout();
    const char* imagePart = R"({"width":1600,"height":1200,"file_ext":".jpg"})";
    // "fi01" is a real JPEG written by main, while "fi99" holds bytes main writes as no picture,
    // so the "done" view with fi99 shows a failed load.
    const Message images[] = {
        media("image", "i1", "fi01", "done", false, imagePart),
        media("image", "i2", "fi01", "uploading", true, imagePart),
        media("image", "i3", "fi99", "done", true, imagePart),
        media("image", "i4", "fi99", "failed", false, imagePart),
        media("image", "i5", "fi99", "none", false, imagePart),
        media("image", "i6", "fi99", "downloading", false, imagePart),
    };
    // Wide pages put all six pictures in one row. Narrow pages use three columns, so picture 4
    // lands at row 1, column 1.
    const int columns = width >= 900 ? 6 : 3;
    for (int i = 0; i < 6; ++i) {
        auto* view = new AssetImageWidget(images[i], {}, &page);
        view->setFixedSize(width >= 900 ? 190 : 124, 150);
        pictures->addWidget(view, i / columns, i % columns);
    }
    column->addLayout(pictures);
    column->addWidget(
        caption("Videos: playable, uploading, tap to download, failed with its error, plain", &page));
    auto* videos = new QHBoxLayout();
    const char* videoPart = R"({"width":1280,"height":720,"file_ext":".mp4","file_url":"u"})";
    Message failed = media("video", "w4", "fw99", "failed", false, videoPart);
    // Only this message carries error text in its metadata, giving the failed view something to
    // show.
    failed.metadata = R"({"asset":{"failed_err":"Connection reset by peer"}})";
    Message withThumb = media("video", "w1", "fw01", "done", false, videoPart);
    // "th01" is a copy of fi01 made in main, so the first two videos have a thumbnail on disk.
    withThumb.thumbnailFileId = "th01";
    Message uploading = media("video", "w2", "fw01", "uploading", true, videoPart);
    uploading.thumbnailFileId = "th01";
    const Message videoRows[] = {withThumb, uploading, media("video", "w3", "fw99", "none", false, videoPart),
                                 failed, media("video", "w5", "fw99", "failed", true, videoPart)};
    // Narrow pages show only the first three videos.
    const int videoCount = width >= 900 ? 5 : 3;
    for (int i = 0; i < videoCount; ++i) {
        auto* view = new AssetVideoWidget(videoRows[i], &page);
        const QSize box =
            AssetVideoWidget::boxSize(videoRows[i].parsedContent().video, width >= 900 ? 220 : 124);
        // The box follows the video's 1280×720 shape at the given width, with its height capped at
        // 220.
        view->setFixedSize(box.width(), std::min(box.height(), 220));
        videos->addWidget(view);
    }
    videos->addStretch();
    column->addLayout(videos);
    column->addStretch();
    page.resize(width, width >= 900 ? 820 : 1000);
    page.show();
    // The rate is set before `play`. The fake player then reports a 75000 ms length, which matches
    // `"duration":75`, and a 31000 ms position, so the bar shows the voice partway through.
    VoicePlayerService::instance().setPlaybackRate(1.5);
    VoicePlayerService::instance().play(localFilePath("fv01") + ".wav", "v1", 75000);
    // The cast holds because main installs the service with a FakeAudioPlayer.
    auto& fake = static_cast<FakeAudioPlayer&>(VoicePlayerService::instance().player());
    fake.reportDuration(75000);
    fake.reportPosition(31000);
    // The condition is never true, so spinUntil just runs the event loop for the full 600 ms; the
    // other spins with `false` are timed pauses in the same way.
    testing_support::spinUntil([] { return false; }, 600);  // decoding and the wave's first frames
    page.grab().save(dir + "/media_views" + suffix + ".png");
    // Stopping leaves no voice playing when the next sheet is built.
    VoicePlayerService::instance().stop();
}

// Without `burn`, the gallery opens fi01, fi02 and fi99 at index 1 (fi02), then grabs the failed
// picture, the network page and a long picture in turn. With `burn`, only fi02 is opened and a
// single grab is taken.
void gallerySheet(const QString& dir, const QString& suffix, QSize size, bool burn) {
    QWidget window;
    window.resize(size);
    auto* nav = new Navigator(&window);
    nav->setGeometry(window.rect());
    auto* home = new QLabel("chat");
    nav->push(home);
    window.show();
    QList<GalleryImage> images{{localFilePath("fi01") + ".jpg", "fi01"},
                               {localFilePath("fi02") + ".jpg", "fi02"},
                               {localFilePath("fi99") + ".jpg", "fi99"}};
    if (burn) {
        images = {images[1]};
    }
    openImageGallery(home, images, burn ? 0 : 1, burn);
    testing_support::spinUntil([] { return false; }, 700);
    window.grab().save(dir + (burn ? "/media_gallery_burn" : "/media_gallery") + suffix + ".png");
    if (!burn) {
        // The undecodable third picture.
        static_cast<FullScreenGalleryPage*>(nav->top())->showNext();
        testing_support::spinUntil([] { return false; }, 300);
        window.grab().save(dir + "/media_gallery_failed" + suffix + ".png");
        // Each page is popped back to `home` before the next one is pushed, so only one
        // full-screen page is ever on the stack.
        nav->pop();
        testing_support::spinUntil([] { return false; }, 400);
        // The network picture's page for an address that does not answer: its broken symbol.
        nav->push(new NetworkImageFullPage(QStringLiteral("http://127.0.0.1:1/avatar.png")),
                  RouteOptions{RouteTransition::None, true});
        testing_support::spinUntil([] { return false; }, 700);
        window.grab().save(dir + "/media_network_failed" + suffix + ".png");
        nav->pop();
        testing_support::spinUntil([] { return false; }, 400);
        // A long picture fills the width and is scrolled down a little.
        openImageGallery(home, {{localFilePath("fi03") + ".jpg", "fi03"}}, 0, false);
        testing_support::spinUntil([] { return false; }, 700);
        auto* page = static_cast<FullScreenGalleryPage*>(nav->top());
        // An angle delta of −240 is two standard 120-unit notches downward. The event is sent
        // straight to the image area, so no real mouse position is needed.
        QWheelEvent down(QPointF(20, 200), QPointF(20, 200), QPoint(), QPoint(0, -240), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(page->imageArea(), &down);
        testing_support::spinUntil([] { return false; }, 100);
        window.grab().save(dir + "/media_gallery_long" + suffix + ".png");
    }
}

// The player over a file that is gone: it says so instead of spinning.
void videoSheet(const QString& dir, const QString& suffix, QSize size) {
    QWidget window;
    window.resize(size);
    auto* nav = new Navigator(&window);
    nav->setGeometry(window.rect());
    nav->push(new QLabel("chat"));
    window.show();
    // Main writes no file for "fw99", so the player is opened on a video whose file does not
    // exist.
    Message gone =
        media("video", "w9", "fw99", "done", false, R"({"width":1280,"height":720,"file_ext":".mp4"})");
    nav->push(new FullscreenVideoPage(gone), RouteOptions{RouteTransition::None, false});
    testing_support::spinUntil([] { return false; }, 300);
    window.grab().save(dir + "/media_video_missing" + suffix + ".png");
}

// The recorder sheet idle, recording and ready with an effect chosen.
void recorderSheet(const QString& dir, const QString& suffix, QSize size) {
    QWidget window;
    window.resize(size);
    auto* nav = new Navigator(&window);
    nav->setGeometry(window.rect());
    auto* home = new QLabel("chat");
    nav->push(home);
    window.show();
    // Opened over `home`; `findChild` below then finds the recorder inside the window.
    showVoiceRecorderSheet(home, "u-ann", "P");
    testing_support::spinUntil([] { return false; }, 500);
    auto* sheet = window.findChild<VoiceRecorderWidget*>();
    window.grab().save(dir + "/media_recorder_idle" + suffix + ".png");
    // The first click is followed by about 1.15 s of event loop before the grab, and the second
    // click comes before an effect chip is chosen.
    sheet->recordButton()->click();
    testing_support::spinUntil([] { return false; }, 1150);
    window.grab().save(dir + "/media_recorder_recording" + suffix + ".png");
    sheet->recordButton()->click();
    testing_support::spinUntil([] { return false; }, 200);
    sheet->effectChip(2)->click();
    testing_support::spinUntil([] { return false; }, 200);
    window.grab().save(dir + "/media_recorder_ready" + suffix + ".png");
}

}  // namespace

int main(int argc, char** argv) {
    // The platform plugin is picked when QApplication is built, so this must come first for the
    // grabs to work with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/media_gallery");
    QDir().mkpath(dir);
    // The temporary folder and everything written into it last until main returns.
    QTemporaryDir temp;
    gSupport = temp.path();
    setAccountDirsSource([] { return gSupport; }, [] { return QString(kMe); });
    Global::currentUserId = kMe;
    installHandler(std::make_shared<AnsweringFakeHandler>());
    VoicePlayerService::setInstance(
        std::make_unique<VoicePlayerService>(std::make_unique<FakeAudioPlayer>()));
    auto host = std::make_unique<FakeServiceHost>();
    host->cache = temp.path() + "/cache";
    ServiceHost::setInstance(std::move(host));
    // Each new recorder gets a fixed 16000-byte sample buffer, so recording yields the same data
    // every time.
    AudioRecorderFactory::set([] {
        auto r = std::make_unique<FakeAudioRecorder>();
        r->samples = QByteArray(16000, '\2');
        return r;
    });
    AudioPlayer::setFactory([] { return std::make_unique<FakeAudioPlayer>(); });
    writePicture("fi01", {1600, 1200});
    writePicture("fi02", {900, 1600});
    // A screenshot of a whole page: far taller than the window at full width.
    writePicture("fi03", {400, 4000});
    QDir().mkpath(QFileInfo(localFilePath("th01")).path());
    // fi01 is written a second time just to get its path, and the copy becomes the video thumbnail
    // "th01".
    QFile::copy(writePicture("fi01", {1600, 1200}), localFilePath("th01") + ".jpg");
    {
        QFile broken(localFilePath("fi99") + ".jpg");
        broken.open(QIODevice::WriteOnly);
        broken.write("not a picture");
        QFile voice(localFilePath("fv01") + ".wav");
        QDir().mkpath(QFileInfo(voice).path());
        voice.open(QIODevice::WriteOnly);
        voice.write("RIFF");
    }
    // Four passes give suffixes such as "_light_narrow" and "_dark_wide", one set of PNGs for
    // each.
    for (bool dark : {false, true}) {
        Theme::setMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
        for (bool wide : {false, true}) {
            const QString suffix = QString(dark ? "_dark" : "_light") + (wide ? "_wide" : "_narrow");
            viewsSheet(dir, suffix, wide ? 1200 : 420);
            gallerySheet(dir, suffix, wide ? QSize(1280, 800) : QSize(420, 760), false);
            gallerySheet(dir, suffix, wide ? QSize(1280, 800) : QSize(420, 760), true);
            videoSheet(dir, suffix, wide ? QSize(1280, 800) : QSize(420, 760));
            recorderSheet(dir, suffix, wide ? QSize(1280, 800) : QSize(420, 760));
        }
    }
    // The singletons are cleared while QApplication still exists, so their objects are destroyed
    // before it is.
    VoicePlayerService::setInstance(nullptr);
    AudioRecorderFactory::set(nullptr);
    AudioPlayer::setFactory(nullptr);
    ServiceHost::setInstance(nullptr);
    return 0;
}
