// Renders the call screens with a fake core and fake media into PNG files, in both themes and both
// layouts, for looking at them: calls_gallery <output folder>.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>

#include "calls_fixture.h"
#include "pages/calls/active_call_bar.h"
#include "pages/calls/incoming_call_overlay.h"
#include "pages/shell/home_page.h"
#include "theme/theme.h"

namespace {

// Spins the event loop for 600 ms, taking at most 20 ms per pass, so the grab shows the pushed
// page at rest rather than partway through its slide.
void save(QWidget& w, const QString& dir, const QString& name) {
    // Past the push's slide.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 600) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    w.grab().save(dir + "/" + name + ".png");
}

// A frame that is clearly not uniform, as a camera would give.
QImage frame(int w, int h, QColor a, QColor b) {
    // A two-colour gradient with a translucent white ellipse on top, so a frame's placement and
    // scaling on the call screen can be seen.
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.setBrush(QColor(255, 255, 255, 90));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(w * 0.35, h * 0.2, w * 0.3, h * 0.4));
    return img;
}

}  // namespace

// Loops over two themes and two widths, six scenes for each, writing 24 PNG files. Each scene
// builds its own fixture inside a block, so the window and its installed call service are gone
// before the next scene installs new ones.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // With no argument given, the images go to /tmp/calls_gallery.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/calls_gallery");
    QDir().mkpath(dir);
    for (bool dark : {false, true}) {
        Theme::setMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
        const QString suffix = dark ? "_dark" : "_light";
        // 420 is below the 600 threshold and is named _narrow; 1100 is named _wide.
        for (const int width : {420, 1100}) {
            const QString layout = width < 600 ? "_narrow" : "_wide";
            {
                CallsWindowFixture f;
                // A blank page comes first, so the call screen lies over a page beneath it, as it
                // does over a chat.
                f.navigator->push(new QWidget());
                f.show(width, 760);
                f.navigator->push(
                    ShellServices::current().callPage("bob", "Bob Lindqvist", false, false, false));
                save(f.window, dir, "call_outgoing" + layout + suffix);
            }
            {
                CallsWindowFixture f;
                f.navigator->push(new QWidget());
                f.show(width, 760);
                // The call must be ringing before its incoming screen is pushed, so the screen has
                // a call to show.
                f.ring("video");
                f.navigator->push(ShellServices::current().callPage("carol", "carol", true, true, false));
                save(f.window, dir, "call_incoming" + layout + suffix);
            }
            {
                CallsWindowFixture f;
                f.navigator->push(new QWidget());
                f.show(width, 760);
                f.connectOutgoing("audio");
                // Moves the fake clock forward by 4503 s, so the timer reads 75:03, the same value
                // the tests check.
                f.fakeCore.now += 4503'000;
                f.service().toggleMute();
                f.navigator->push(
                    ShellServices::current().callPage("bob", "Bob Lindqvist", false, false, true));
                save(f.window, dir, "call_connected_voice" + layout + suffix);
            }
            {
                CallsWindowFixture f;
                // Two cameras, so the switch-camera button is shown enabled.
                f.media->cameras = 2;
                f.navigator->push(new QWidget());
                f.show(width, 760);
                f.connectOutgoing("video");
                f.media->remote.setFrame(frame(640, 480, QColor(0xFF1E3A8A), QColor(0xFF0EA5E9)));
                f.media->local.setFrame(frame(640, 480, QColor(0xFF7C2D12), QColor(0xFFF59E0B)));
                f.service().toggleSpeaker();
                f.navigator->push(
                    ShellServices::current().callPage("bob", "Bob Lindqvist", true, false, true));
                save(f.window, dir, "call_connected_video" + layout + suffix);
            }
            {
                CallsWindowFixture f;
                f.navigator->push(new HomePage());
                f.show(width, 760);
                // The overlay is parented to the window, which deletes it when the block ends. It
                // is created before the ring so that it sees the call arrive.
                new IncomingCallOverlay(&f.window, &f.service());
                f.ring("audio");
                save(f.window, dir, "incoming_banner" + layout + suffix);
            }
            {
                CallsWindowFixture f;
                // The call is placed without a call screen, so the home page is shown with a call
                // in progress and no call screen open.
                QCoro::waitFor(f.service().startCall("bob", "audio"));
                f.navigator->push(new HomePage());
                f.show(width, 760);
                save(f.window, dir, "active_call_bar" + layout + suffix);
            }
        }
    }
    return 0;
}
