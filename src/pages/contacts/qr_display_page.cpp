/*
 * Builds a page that shows a QR card for a text and saves that card as a PNG picture. The
 * constructor lays out the card (avatar, name, optional subtitle, QrView). It adds an error line
 * when the code could not be drawn, an optional link box with a copy button, and the save button
 * with a hidden spinner inside it. _saveToGallery renders the card at three times its size, writes
 * it on a worker thread into the folder named by downloadsSlot, then reports the result. refresh
 * keeps the button's enabled state, icon and spinner in step with _saving and the theme.
 */
#include "pages/contacts/qr_display_page.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "l10n/current_localizations.h"
#include "models/qr_payload.h"
#include "pages/shell/screen_parts.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"
#include "util/reveal_file.h"
#include "util/toast.h"
#include "widgets/contacts/qr_view.h"
#include "widgets/general_avatar.h"

namespace {

// A function-local static, so setDownloadsDirectory and _saveToGallery share one slot. It starts
// as the platform's Downloads location.
std::function<QString()>& downloadsSlot() {
    static std::function<QString()> dir = [] {
        return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    };
    return dir;
}

// The raised card that is saved as the picture.
class QrCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Paints only a rounded surface-coloured rectangle, and the children draw over it. Rendering
    // this widget therefore gives the card with its background and rounded corners.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeTokens& t = Theme::of(this);
        p.setPen(Qt::NoPen);
        p.setBrush(t.surface);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
    }
};

// Side of the save button's icon in logical pixels. The spinner's size and placeSaveSpinner's
// arithmetic both derive from it.
constexpr int kSaveIcon = 18;

QIcon downloadIcon(const QColor& color, qreal dpr) {
    // Drawn at the device pixel ratio so the icon stays sharp. At ratio 2 the 18 px icon is a 36 x
    // 36 pixmap.
    QPixmap picture(QSize(kSaveIcon, kSaveIcon) * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    Icons::paint(p, Icon::Download, QRectF(0, 0, kSaveIcon, kSaveIcon), color);
    return QIcon(picture);
}

// A transparent icon of the same size, so the button's text keeps its place while the spinner
// stands in for the icon.
QIcon blankIcon(qreal dpr) {
    QPixmap picture(QSize(kSaveIcon, kSaveIcon) * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    return QIcon(picture);
}

}  // namespace

void QrDisplayPage::setDownloadsDirectory(std::function<QString()> dir) {
    // An empty function restores the default Downloads location, so a replacement can be undone.
    downloadsSlot() = dir ? std::move(dir)
                          : [] { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); };
}

QrDisplayPage::QrDisplayPage(QString title, QString subtitle, QString avatar, QString qrData, QString link,
                             bool isGroup, QWidget* parent)
    : QWidget(parent), _qrData(std::move(qrData)), _link(std::move(link)) {
    setObjectName(QStringLiteral("qrDisplayPage"));
    setAutoFillBackground(true);
    auto* column = ScreenParts::column(this);
    column->addWidget(new AppBar(l10n().qrCode(), this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* c = new QVBoxLayout(content);
    c->setContentsMargins(24, 24, 24, 24);
    c->setSpacing(16);
    c->setAlignment(Qt::AlignHCenter);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    _card = new QrCard(content);
    _card->setObjectName(QStringLiteral("qrCard"));
    auto* cc = new QVBoxLayout(_card);
    cc->setContentsMargins(24, 24, 24, 24);
    cc->setSpacing(8);
    AvatarOptions options;
    options.radius = 36;
    options.fontSize = 28;
    options.viewAvatar = false;
    options.isGroup = isGroup;
    // A user's code carries the user id, which colours that user's avatar on every other screen.
    QString seed = title;
    // Anything that is not a user payload keeps the title as the seed.
    if (const auto payload = QrPayload::parse(_qrData); payload && payload->user() != nullptr) {
        seed = payload->user()->userId;
    }
    auto* shownAvatar = generalAvatar(_card, avatar, seed, title, options);
    shownAvatar->setObjectName(QStringLiteral("qrAvatar"));
    cc->addWidget(shownAvatar, 0, Qt::AlignHCenter);
    auto* name = ScreenParts::text(title, _card, [](const ThemeTokens& t) {
        TextStyle s = t.titleMedium;
        s.weight = 700;
        s.color = t.onSurface;
        return s;
    });
    name->setObjectName(QStringLiteral("qrTitle"));
    cc->addWidget(name, 0, Qt::AlignHCenter);
    if (!subtitle.isEmpty()) {
        cc->addWidget(ScreenParts::secondaryText(subtitle, _card, 13), 0, Qt::AlignHCenter);
    }
    cc->addSpacing(8);
    _qr = new QrView(_qrData, _card);
    cc->addWidget(_qr, 0, Qt::AlignHCenter);
    c->addWidget(_card, 0, Qt::AlignHCenter);
    if (_qr->failed()) {
        // Too much for one code: say so instead of showing a blank box.
        auto* failed = ScreenParts::text(l10n().invalidQrCode(), content, [](const ThemeTokens& t) {
            TextStyle s = t.bodyMedium;
            s.color = t.error;
            return s;
        });
        failed->setObjectName(QStringLiteral("qrFailed"));
        c->addWidget(failed, 0, Qt::AlignHCenter);
    }

    _save = new Button(l10n().saveToGallery(), Button::Kind::Text, content);
    _save->setObjectName(QStringLiteral("qrSave"));
    _save->setIconSize(QSize(kSaveIcon, kSaveIcon));
    // The spinner is a child of the button, 2 px smaller than the icon, and placeSaveSpinner moves
    // it onto the icon's spot.
    _saveSpinner = new Spinner(kSaveIcon - 2, 2, _save);
    _saveSpinner->setObjectName(QStringLiteral("qrSaveSpinner"));
    _saveSpinner->hide();
    // Icons are pixmaps painted in the theme's colour, so they have to be rebuilt whenever the
    // theme changes.
    connect(Theme::instance(), &Theme::changed, this, &QrDisplayPage::refresh);
    connect(_save, &QAbstractButton::clicked, this, [this] { _saveToGallery(); });
    if (!_link.isEmpty()) {
        auto* box = new ScreenParts::Card(content, true);
        box->setObjectName(QStringLiteral("qrLink"));
        // The QR side plus 48, matching the card's two 24 px margins, so the box lines up with the
        // card.
        box->setFixedWidth(QrView::kSide + 48);
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(12, 8, 4, 8);
        auto* link = ScreenParts::secondaryText(_link, box, 13);
        link->setWordWrap(true);
        // At most two lines of the link fit. Longer text is cut at the box's height, and the copy
        // button still copies all of it.
        link->setMaximumHeight(link->fontMetrics().lineSpacing() * 2 + 2);
        h->addWidget(link, 1);
        auto* copy = new ContactsIconButton(ContactsIcon::Copy, 18, box);
        copy->setObjectName(QStringLiteral("qrLinkCopy"));
        connect(copy, &QAbstractButton::clicked, this, [this] {
            ScreenParts::copyText(_link);
            ScreenParts::info(this, l10n().inviteLinkCopied());
        });
        h->addWidget(copy);
        c->addWidget(box, 0, Qt::AlignHCenter);
        // The button gets the same width only when the link box is there, so the two line up.
        _save->setFixedWidth(QrView::kSide + 48);
    }
    c->addWidget(_save, 0, Qt::AlignHCenter);
    c->addStretch(1);
    // Sets the first icon and enabled state once every widget exists.
    refresh();
}

QCoro::Task<> QrDisplayPage::_saveToGallery() {
    // A second click while a save runs does nothing.
    if (_saving) {
        co_return;
    }
    // The page may close while the worker writes. The guard is checked after the await.
    QPointer<QrDisplayPage> self(this);
    _saving = true;
    refresh();
    constexpr qreal kRatio = 3;
    // Rendered at ratio 3 whatever the screen's ratio. A 300 x 400 card gives a 900 x 1200
    // picture.
    QImage image(_card->size() * kRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kRatio);
    image.fill(Qt::transparent);
    _card->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The folder is read here, on the page's thread. The worker only gets copies of the image and
    // the path.
    const QString dir = downloadsSlot()();
    // Encoding and writing the picture take a moment: on a worker, while the button spins.
    QFuture<QString> writing = QtConcurrent::run([image, dir]() -> QString {
        // A home without a Downloads folder gets one, as saving a file makes it.
        if (image.isNull() || dir.isEmpty() || !QDir().mkpath(dir)) {
            return {};
        }
        const QString target =
            QDir(dir).filePath(QStringLiteral("corvane_qr_%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
        QFile file(target);
        // A name taken already is never overwritten.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            return {};
        }
        const bool written = image.save(&file, "PNG");
        file.close();
        if (!written) {
            // A partly written file is removed, so a failed save leaves no file behind.
            file.remove();
            return {};
        }
        return target;
    });
    // An empty path is how the worker reports any failure.
    const QString path = co_await writing;
    const bool ok = !path.isEmpty();
    // The page closed during the write. A written file stays, but nothing on the page is touched.
    if (self.isNull()) {
        co_return;
    }
    _saving = false;
    refresh();
    if (!ok) {
        // Every failure is reported with the same message.
        ScreenParts::error(this, l10n().saveFailedGalleryPermission());
        co_return;
    }
    _lastSaved = path;
    // The window is held through a guarded pointer, like the page, because the snack bar's action
    // can run after either has gone.
    const QPointer<QWidget> window(this->window());
    showActionSnackBar(this, l10n().revealInFinderLabel(), l10n().qrCodeSavedToGallery(),
                       [self, window, path] {
                           runDetached(revealInFinderOrSay(self.data(), path, window), "reveal the QR code");
                       });
}

void QrDisplayPage::refresh() {
    // With no drawable code there is nothing to save, so the button stays disabled.
    _save->setEnabled(!_saving && !_qr->failed());
    // While saving, the spinner takes the download icon's place; a blank icon keeps the text still.
    const QColor ink = Theme::of(this).textButton.foreground;
    _save->setIcon(_saving ? blankIcon(devicePixelRatioF()) : downloadIcon(ink, devicePixelRatioF()));
    _saveSpinner->setColor(ink);
    _saveSpinner->setVisible(_saving);
    placeSaveSpinner();
}

void QrDisplayPage::placeSaveSpinner() {
    // Where the button's style puts its icon: the icon and the text centred together, 4 px apart.
    const int text = _save->fontMetrics().horizontalAdvance(_save->text());
    // Centres icon, gap and text as one block. On a 200 px button with 60 px of text, the block is
    // 18 + 4 + 60 = 82 px wide, so the icon slot starts at (200 - 82) / 2 = 59. The spinner is
    // then centred within that 18 px slot.
    const int left = (_save->width() - (kSaveIcon + 4 + text)) / 2;
    const QSize side = _saveSpinner->sizeHint();
    _saveSpinner->setGeometry(
        QRect(QPoint(left + (kSaveIcon - side.width()) / 2, (_save->height() - side.height()) / 2), side));
}

void QrDisplayPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The button can change size with the page, so the spinner is placed again after each resize.
    placeSaveSpinner();
}
