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
#include "ui/styled_label.h"
#include "ui/ui_text.h"
#include "util/qr_code.h"

Q_LOGGING_CATEGORY(lcScanner, "corvane.scanner")

namespace {

// The live picture scaled to cover the area, with the 240 px guide frame over it.
class CameraViewport : public QWidget {
public:
    CameraViewport(const QImage* frame, QWidget* parent) : QWidget(parent), _frame(frame) {
        setObjectName(QStringLiteral("cameraViewport"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (!_frame->isNull()) {
            const QSize scaled = _frame->size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                               scaled.width(), scaled.height());
            p.drawImage(target, *_frame);
        }
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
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
    // The default camera of a desktop has no torch to switch; the button stays for the familiar layout.
    auto* torch = new ContactsIconButton(ContactsIcon::Flash, 22, bar);
    torch->setObjectName(QStringLiteral("scanTorch"));
    torch->setEnabled(false);
    torch->setColorPick(onMedia);
    bar->addAction(torch);
    column->addWidget(bar);

    _viewport = new CameraViewport(&_frame, this);
    column->addWidget(_viewport, 1);
    auto* overlay = new QVBoxLayout(_viewport);
    overlay->addStretch(1);
    overlay->addSpacing(260);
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
    overlay->addStretch(1);

    connect(_camera.get(), &CameraSource::frameArrived, this,
            [this](const QImage& frame) { onFrame(frame); });
    connect(_camera.get(), &CameraSource::failed, this, [this](const QString& message) {
        // The camera is off; pictures still work.
        qCDebug(lcScanner) << "camera failed:" << message;
        _cameraError = message;
        _frame = QImage();
        refresh();
    });
    connect(_camera.get(), &CameraSource::running, this, [this] {
        _cameraError.clear();
        refresh();
    });
    refresh();
    followLanguage(this, [this] { refresh(); });
    _camera->start();
}

ScanQrPage::~ScanQrPage() {
    if (_camera) {
        _camera->stop();
    }
}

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
    if (self.isNull()) {
        co_return;
    }
    _decoding = false;
    if (!text || text->isEmpty() || _handled || _picking) {
        co_return;
    }
    _handled = true;
    refresh();
    co_await handleScanned(*text);
}

QCoro::Task<> ScanQrPage::handleScanned(QString text) {
    const auto payload = QrPayload::parse(text);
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
    _camera->stop();
    ScreenParts::replace(this, target);
}

QCoro::Task<> ScanQrPage::_pickFromGallery() {
    if (_picking || _handled) {
        co_return;
    }
    QPointer<ScanQrPage> self(this);
    _picking = true;
    _camera->setPaused(true);
    const QStringList picked = co_await FilePicker::instance().pickImages();
    if (self.isNull()) {
        co_return;
    }
    std::optional<QString> text;
    if (!picked.isEmpty()) {
        text = co_await QrCode::decodeFile(picked.first());
        if (self.isNull()) {
            co_return;
        }
    }
    _picking = false;
    _camera->setPaused(false);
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

void ScanQrPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

void ScanQrPage::refresh() {
    _hint->setVisible(_cameraError.isEmpty());
    _error->setVisible(!_cameraError.isEmpty());
    // The camera layer's reason is English and technical: the screen says, in the user's language,
    // that scanning failed (pictures still work).
    _error->setText(_cameraError.isEmpty() ? QString() : l10n().operationFailed(l10n().scan()));
    _viewport->update();
}
