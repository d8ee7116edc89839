#pragma once

#include <QPointer>
#include <QWidget>

class CallVideoRenderer;

// Paints a renderer's latest frame, covering the widget (cropped, never stretched), optionally
// mirrored; nothing while the renderer has no frame.
class CallVideoView : public QWidget {
    Q_OBJECT
public:
    CallVideoView(CallVideoRenderer* renderer, bool mirror, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<CallVideoRenderer> _renderer;
    bool _mirror;
    qreal _radius;
};
