#pragma once

#include <QEasingCurve>

class QVariantAnimation;

// Durations and curves of the toolkit's transitions, in one place.
namespace Motion {

// Pages slide in from the right and the page below moves a third of the way left.
inline constexpr int kPageSlideMs = 400;
inline constexpr qreal kPageParallax = 1.0 / 3.0;
inline QEasingCurve pageSlideCurve() {
    return QEasingCurve(QEasingCurve::OutCubic);
}

// One frame of a 60 Hz screen.
inline constexpr int kFrameMs = 16;

// Fading pages (full-screen media) and modal barriers.
inline constexpr int kPageFadeMs = 300;
inline constexpr int kModalMs = 200;
inline QEasingCurve modalCurve() {
    return QEasingCurve(QEasingCurve::OutCubic);
}

// The top capsule slides from one and a half heights above and fades in.
inline constexpr int kCapsuleMs = 400;
inline constexpr int kCapsuleDisplayMs = 3000;
inline constexpr qreal kCapsuleSlideFrom = -1.5;
inline QEasingCurve capsuleSlideCurve() {
    QEasingCurve c(QEasingCurve::OutBack);
    c.setOvershoot(1.70158);
    return c;
}
inline QEasingCurve capsuleFadeCurve() {
    return QEasingCurve(QEasingCurve::InQuad);
}

// Snack bars rise from the bottom edge.
inline constexpr int kSnackBarMs = 250;

// Small property changes (colours, a switch's thumb, a theme change).
inline constexpr int kPropertyMs = 200;

// Starts `animation`; when transitions are instant (tests, reduced motion) it jumps to its end at once,
// so its final value and `finished` arrive before this returns.
void start(QVariantAnimation* animation, bool deleteWhenStopped = false);
void setInstant(bool instant);
bool isInstant();

}  // namespace Motion
