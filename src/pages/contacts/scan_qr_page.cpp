/*
 * Scans QR codes from a CameraSource or from a picked picture and replaces the page with what the
 * code names. Frames are drawn behind a guide frame and decoded one at a time. A recognised code
 * opens a user detail or join preview page built by ShellServices. Three flags coordinate this:
 * _decoding keeps one frame decode in flight, _picking pauses the camera and blocks frame decodes
 * while a picture is chosen, and _handled blocks further scans once a text is accepted, until
 * handleScanned rejects it. Camera failure and running signals set _cameraError and _noCamera.
 * refresh derives the hint, error, fallback button, spacing and torch state from them.
 */
#include "pages/contacts/scan_qr_page.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "models/qr_payload.h"
#include "pages/shell/screen_parts.h"
#include "pages/shell/shell_services.h"
#include "platform/camera_source.h"
#include "platform/file_picker.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/styled_label.h"
#include "ui/ui_text.h"
#include "util/qr_code.h"

Q_LOGGING_CATEGORY(lcScanner, "corvane.scanner")

namespace {

// The space above the hint that puts it under the guide frame, and the gap above the picture button.
constexpr int kTextBelowGuide = 260;
constexpr int kPickGap = 12;

// The live picture scaled to cover the area, with the 240 px guide frame over it.
class CameraViewport : public QWidget {
public:
    // Keeps a pointer to the page's _frame, so each paint shows the latest frame. As a child of
    // the page, it never outlives that frame.
    CameraViewport(const QImage* frame, QWidget* parent) : QWidget(parent), _frame(frame) {
        setObjectName(QStringLiteral("cameraViewport"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (!_frame->isNull()) {
            // Scaled to cover the area. A 640 x 480 frame in a 400 x 600 area becomes 800 x 600,
            // placed at x -200, so 200 px on each side fall outside.
            const QSize scaled = _frame->size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                               scaled.width(), scaled.height());
            p.drawImage(target, *_frame);
        }
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        // A 240 px square, centred across and 20 px above the middle. kTextBelowGuide is measured
        // against it.
        const QRectF guide(width() / 2.0 - 120, height() / 2.0 - 140, 240, 240);
        p.drawRoundedRect(guide, 12, 12);
    }

private:
    const QImage* _frame;
};

}  // namespace

ScanQrPage::ScanQrPage(QWidget* parent) : QWidget(parent), _camera(CameraSource::create()) {
    setObjectName(QStringLiteral("scanQrPage"));
    auto* column = ScreenParts::column(this);
    auto* bar = new AppBar(l10n().scan(), this);
    // Black over the camera's picture, with white title and icons, in both themes.
    bar->showOverMedia();
    const ContactsIconView::ColorPick onMedia = [](const ThemeTokens& t) { return t.onMedia; };
    auto* pick = new ContactsIconButton(ContactsIcon::Photo, 22, bar);
    pick->setColorPick(onMedia);
    pick->setObjectName(QStringLiteral("scanPickPicture"));
    pick->setToolTip(l10n().pickFromGallery());
    connect(pick, &QAbstractButton::clicked, this, [this] { _pickFromGallery(); });
    bar->addAction(pick);
    // Switches the camera's torch while it runs and has one; otherwise its tooltip says why not.
    _torch = new ContactsIconButton(ContactsIcon::Flash, 22, bar);
    _torch->setObjectName(QStringLiteral("scanTorch"));
    // The torch turns the warning colour while it is on. _camera is checked because this pick runs
    // at every paint.
    _torch->setColorPick([this](const ThemeTokens& t) {
        return _camera && _camera->torchOn() ? t.status.warning : t.onMedia;
    });
    connect(_torch, &QAbstractButton::clicked, this, [this] {
        // Without torch support a click does nothing. refresh disables the button in that case
        // anyway.
        if (_camera->torchSupported()) {
            _camera->setTorch(!_camera->torchOn());
        }
    });
    bar->addAction(_torch);
    column->addWidget(bar);

    _viewport = new CameraViewport(&_frame, this);
    column->addWidget(_viewport, 1);
    auto* overlay = new QVBoxLayout(_viewport);
    overlay->addStretch(1);
    // The column is centred; its top space keeps the text just under the guide frame, however much
    // follows the text.
    _topSpace = new QSpacerItem(0, kTextBelowGuide, QSizePolicy::Minimum, QSizePolicy::Fixed);
    overlay->addItem(_topSpace);
    _hint = new StyledLabel(
        l10n().scanQrHint(),
        [](const ThemeTokens& t) {
            TextStyle s = t.bodyMedium;
            s.color = Qt::white;
            return s;
        },
        _viewport);
    overlay->addWidget(_hint, 0, Qt::AlignHCenter);
    _error = new StyledLabel(
        QString(),
        [](const ThemeTokens& t) {
            TextStyle s = t.bodyMedium;
            s.color = Qt::white;
            return s;
        },
        _viewport);
    _error->setObjectName(QStringLiteral("cameraError"));
    _error->setWordWrap(true);
    _error->setAlignment(Qt::AlignCenter);
    overlay->addWidget(_error, 0, Qt::AlignHCenter);
    // Without a camera the picture is the way to scan: offered where the camera's picture would be.
    _pickInstead = new Button(l10n().pickFromGallery(), Button::Kind::Raised, _viewport);
    _pickInstead->setObjectName(QStringLiteral("cameraErrorPick"));
    connect(_pickInstead, &QAbstractButton::clicked, this, [this] { _pickFromGallery(); });
    overlay->addSpacing(kPickGap);
    overlay->addWidget(_pickInstead, 0, Qt::AlignHCenter);
    overlay->addStretch(1);

    connect(_camera.get(), &CameraSource::frameArrived, this,
            [this](const QImage& frame) { onFrame(frame); });
    connect(_camera.get(), &CameraSource::failed, this,
            [this](CameraSource::Failure failure, const QString& message) {
                // The camera is off; pictures still work.
                qCDebug(lcScanner) << "camera failed:" << message;
                _cameraError = message;
                _noCamera = failure == CameraSource::Failure::NoCamera;
                // The last frame is dropped, so the viewport shows black behind the error.
                _frame = QImage();
                refresh();
            });
    // A camera that starts running again clears the error and the no-camera state.
    connect(_camera.get(), &CameraSource::running, this, [this] {
        _cameraError.clear();
        _noCamera = false;
        refresh();
    });
    connect(_camera.get(), &CameraSource::torchChanged, this, [this] { refresh(); });
    refresh();
    followLanguage(this, [this] { refresh(); });
    // Started last, after every signal is connected, so frames or failures sent during the start
    // reach the page.
    _camera->start();
}

ScanQrPage::~ScanQrPage() {
    if (_camera) {
        _camera->stop();
    }
}

// The frame is taken by value, so the coroutine keeps its own copy across the await.
QCoro::Task<> ScanQrPage::onFrame(QImage frame) {
    _frame = frame;
    _viewport->update();
    // One decode in flight; frames that arrive meanwhile are only shown.
    if (_handled || _decoding || _picking) {
        co_return;
    }
    QPointer<ScanQrPage> self(this);
    _decoding = true;
    const auto text = co_await QrCode::decodeAsync(std::move(frame));
    // The page may have been destroyed while the decode ran.
    if (self.isNull()) {
        co_return;
    }
    _decoding = false;
    // Checked again after the decode, because a pick or another scan may have begun meanwhile. An
    // empty or failed decode leaves scanning open.
    if (!text || text->isEmpty() || _handled || _picking) {
        co_return;
    }
    // Set before handleScanned, so frames that arrive while it runs are ignored.
    _handled = true;
    refresh();
    co_await handleScanned(*text);
}

QCoro::Task<> ScanQrPage::handleScanned(QString text) {
    const auto payload = QrPayload::parse(text);
    // Unknown text clears _handled, so the next frame is decoded again.
    if (!payload) {
        ScreenParts::info(this, l10n().unrecognizedQrCode());
        _handled = false;
        refresh();
        co_return;
    }
    QWidget* target = nullptr;
    if (const UserQrPayload* user = payload->user()) {
        if (const auto factory = ShellServices::current().userDetailPage) {
            target = factory(user->userId, QString());
        }
    } else if (const GroupInviteQrPayload* invite = payload->groupInvite()) {
        if (const auto factory = ShellServices::current().joinPreviewPage) {
            target = factory(invite->payload());
        }
    }
    if (target == nullptr) {
        // The screen it names is not part of the client yet.
        ScreenParts::info(this, l10n().unrecognizedQrCode());
        _handled = false;
        refresh();
        co_return;
    }
    // Only a found target stops the camera. Every other path above leaves scanning running.
    _camera->stop();
    ScreenParts::replace(this, target);
}

QCoro::Task<> ScanQrPage::_pickFromGallery() {
    if (_picking || _handled) {
        co_return;
    }
    QPointer<ScanQrPage> self(this);
    _picking = true;
    // Pausing stops new frames during the pick, and _picking keeps any that still arrive from
    // being decoded.
    _camera->setPaused(true);
    const QStringList picked = co_await FilePicker::instance().pickImages();
    if (self.isNull()) {
        co_return;
    }
    std::optional<QString> text;
    if (!picked.isEmpty()) {
        // Only the first picked file is decoded.
        text = co_await QrCode::decodeFile(picked.first());
        if (self.isNull()) {
            co_return;
        }
    }
    // The camera is resumed before the checks below, so every later exit leaves it running.
    _picking = false;
    _camera->setPaused(false);
    // A cancelled pick says nothing. If a scan was accepted meanwhile, the picture is ignored.
    if (picked.isEmpty() || _handled) {
        co_return;
    }
    if (!text || text->isEmpty()) {
        ScreenParts::info(this, l10n().noQrCodeFound());
        co_return;
    }
    _handled = true;
    refresh();
    co_await handleScanned(*text);
}

// Black behind the page, matching the viewport, so no theme colour shows around the camera view.
void ScanQrPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

// The reasons are checked in order: no camera at all, then a camera that is not running, then no
// torch support.
QString ScanQrPage::torchWhyNot() const {
    if (_noCamera) {
        return l10n().noCameraFound();
    }
    if (!_camera->isActive()) {
        return l10n().torchNeedsRunningCamera();
    }
    return _camera->torchSupported() ? QString() : l10n().torchNotSupported();
}

void ScanQrPage::refresh() {
    const bool failed = !_cameraError.isEmpty();
    _hint->setVisible(!failed);
    _error->setVisible(failed);
    _pickInstead->setVisible(failed);
    _pickInstead->setText(l10n().pickFromGallery());
    // While the error and button show, the top space grows by the gap and the button. Because the
    // column is centred, this keeps the text at the same height either way. With a 36 px button
    // the space is 260 + 12 + 36 = 308.
    const int below = failed ? kPickGap + _pickInstead->sizeHint().height() : 0;
    // changeSize does not relayout by itself, so the layout is invalidated. It is only touched
    // when the size actually differs.
    if (_topSpace->sizeHint().height() != kTextBelowGuide + below) {
        _topSpace->changeSize(0, kTextBelowGuide + below, QSizePolicy::Minimum, QSizePolicy::Fixed);
        _viewport->layout()->invalidate();
    }
    // The camera layer's reason is English and technical: the screen says, in the user's language,
    // that there is no camera, or that scanning failed (pictures still work).
    _error->setText(!failed     ? QString()
                    : _noCamera ? l10n().noCameraFound()
                                : l10n().operationFailed(l10n().scan()));
    const QString whyNot = torchWhyNot();
    // A disabled torch shows the reason as its tooltip.
    _torch->setEnabled(whyNot.isEmpty());
    _torch->setToolTip(whyNot.isEmpty() ? l10n().torch() : whyNot);
    _torch->update();
    _viewport->update();
}
