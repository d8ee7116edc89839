#include "ui/modal_route.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "theme/theme.h"
#include "ui/motion.h"
#include "ui/overlay.h"

ModalRoute::ModalRoute(QWidget* origin, QWidget* content, bool dismissible)
    : _origin(origin), _content(content), _dismissible(dismissible) {
    setFocusPolicy(Qt::StrongFocus);
    if (_content != nullptr) {
        _content->setParent(this);
    }
}

ModalRoute::~ModalRoute() {
    // Taken away with its window: the caller gets a null answer, after the content is gone.
    delete _content;
    _content = nullptr;
    _result.complete(QVariant());
}

ModalRoute* ModalRoute::of(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* route = qobject_cast<const ModalRoute*>(w)) {
            return const_cast<ModalRoute*>(route);
        }
    }
    return nullptr;
}

void ModalRoute::open() {
    Overlay* overlay = Overlay::of(_origin);
    if (overlay == nullptr) {
        close();
        return;
    }
    overlay->insert(this, true, _origin);
    relayout();
    if (_content != nullptr) {
        _content->show();
        _content->setFocus(Qt::OtherFocusReason);
    }
    if (focusWidget() == nullptr) {
        setFocus(Qt::OtherFocusReason);
    }
    auto* anim = new QVariantAnimation(this);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(Motion::kModalMs);
    anim->setEasingCurve(Motion::modalCurve());
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _progress = v.toReal();
        relayout();
        update();
    });
    Motion::start(anim, true);
}

void ModalRoute::close(const QVariant& value) {
    if (_closed) {
        return;
    }
    _closed = true;
    hide();
    deleteLater();
    _result.complete(value);
}

void ModalRoute::relayout() {
    if (_content != nullptr) {
        _content->setGeometry(panelRect(_progress));
    }
}

bool ModalRoute::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        // The content's size changed (a section expanded): a panel that fits its content follows it,
        // within the panel's own bounds.
        relayout();
        update();
    }
    return QWidget::event(event);
}

void ModalRoute::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor barrier = Theme::of(this).barrier;
    barrier.setAlphaF(barrier.alphaF() * _progress);
    p.fillRect(rect(), barrier);
    paintPanel(p, panelRect(_progress));
}

void ModalRoute::mousePressEvent(QMouseEvent* event) {
    if (!panelRect(_progress).contains(event->position().toPoint()) && _dismissible) {
        close();
        return;
    }
    event->accept();
}

void ModalRoute::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (_dismissible) {
            close();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModalRoute::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}
