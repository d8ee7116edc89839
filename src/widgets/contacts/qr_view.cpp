/*
 * Renders the code once, at the screen's device pixel ratio, and renders it again only when a
 * paint finds that the ratio has changed. A QrCode::EncodeError leaves a null image and sets the
 * failed flag. Painting draws a white rounded card and then the image, unscaled.
 */
#include "widgets/contacts/qr_view.h"

#include <QPainter>
#include <QPainterPath>

#include "util/qr_code.h"

QrView::QrView(const QString& data, QWidget* parent) : QWidget(parent), _data(data) {
    setObjectName(QStringLiteral("qrView"));
    setFixedSize(kSide, kSide);
    renderFor(devicePixelRatioF());
}

void QrView::renderFor(qreal dpr) {
    _dpr = dpr;
    try {
        // Sizes are given in device pixels; at dpr 2 the image is 560 px with a 20-px margin.
        // setDevicePixelRatio makes it draw at 280 logical pixels.
        _image = QrCode::render(_data, qRound(kSide * dpr), qRound(kMargin * dpr));
        _image.setDevicePixelRatio(dpr);
        _failed = false;
    } catch (const QrCode::EncodeError&) {
        _image = QImage();
        _failed = true;
    }
}

void QrView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal dpr = p.device()->devicePixelRatioF();
    if (!qFuzzyCompare(dpr, _dpr)) {
        renderFor(dpr);
    }
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 8, 8);
    // The code is always black on white, whatever the theme.
    p.fillPath(box, Qt::white);
    if (!_image.isNull()) {
        // Smoothing is turned off so the module edges stay sharp.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QPointF(0, 0), _image);
    }
}
