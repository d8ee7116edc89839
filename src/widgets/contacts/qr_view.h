#pragma once

#include <QImage>
#include <QWidget>

// A QR code drawn on white at a fixed logical size: the modules cover whole device pixels inside a
// white margin of kMargin (as near as whole-pixel modules allow), also on a dark card. Data that does not fit
// shows nothing and reports the failure.
class QrView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSide = 280;
    static constexpr int kMargin = 10;

    explicit QrView(const QString& data, QWidget* parent = nullptr);

    bool failed() const { return _failed; }
    // The code as drawn for the current screen (device pixels), null when it failed.
    QImage image() const { return _image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void renderFor(qreal dpr);

    QString _data;
    QImage _image;
    qreal _dpr = 0;
    bool _failed = false;
};
