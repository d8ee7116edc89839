/*
 * Runs a theme switch behind a fading snapshot. run grabs each visible, non-empty top-level
 * window, calls apply, and if dark versus light changed, lays a FadeCover child over each window
 * still alive. Each cover paints the old picture at falling opacity and deletes itself when its
 * animation finishes.
 */
#include "ui/theme_cross_fade.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <utility>
#include <vector>

#include "theme/theme.h"
#include "ui/motion.h"

namespace {

// The old look of one window, fading out above everything in it.
class FadeCover : public QWidget {
public:
    FadeCover(QWidget* window, QPixmap picture) : QWidget(window), _picture(std::move(picture)) {
        setObjectName(QStringLiteral("themeCrossFade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(window->rect());
        auto* fade = new QVariantAnimation(this);
        fade->setObjectName(QStringLiteral("themeCrossFadeAnimation"));
        fade->setDuration(Motion::kPropertyMs);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        QObject::connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _opacity = v.toReal();
            update();
        });
        // The cover deletes itself when the fade ends; nothing else holds it.
        QObject::connect(fade, &QAbstractAnimation::finished, this, &QObject::deleteLater);
        // Raised above the window's existing children so the old picture hides the new look until
        // it fades.
        raise();
        show();
        Motion::start(fade);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(_opacity);
        p.drawPixmap(rect(), _picture);
    }

private:
    QPixmap _picture;
    qreal _opacity = 1.0;
};

}  // namespace

namespace ThemeCrossFade {

void run(const std::function<void()>& apply) {
    const bool wasDark = Theme::isDark();
    // A QPointer becomes null if its window is destroyed during apply, so no cover is made for
    // that window.
    std::vector<std::pair<QPointer<QWidget>, QPixmap>> pictures;
    if (!Motion::isInstant()) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && !window->size().isEmpty()) {
                pictures.emplace_back(window, window->grab());
            }
        }
    }
    apply();
    // Only a switch between dark and light is faded; in any other case the pictures are dropped
    // unused.
    if (Theme::isDark() == wasDark) {
        return;
    }
    for (auto& [window, picture] : pictures) {
        if (window) {
            new FadeCover(window, std::move(picture));
        }
    }
}

}  // namespace ThemeCrossFade
