#include "ui/popup_menu_marks.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include "ui/focus_ring.h"
#include "ui/menu_rows.h"

namespace {

QAction* firstRow(const QMenu* menu) {
    for (QAction* action : menu->actions()) {
        if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
            return action;
        }
    }
    return nullptr;
}

// Lies over the whole menu, above the rows that are widgets of their own, and lets every press through.
class MenuMarks : public QWidget {
public:
    explicit MenuMarks(QMenu* menu) : QWidget(menu), _menu(menu) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        menu->installEventFilter(this);
        connect(menu, &QMenu::hovered, this, qOverload<>(&QWidget::update));
    }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
                if (_menu->activeAction() == nullptr) {
                    _menu->setActiveAction(firstRow(_menu));
                }
                setGeometry(_menu->rect());
                raise();
                show();
                break;
            case QEvent::Resize:
                setGeometry(_menu->rect());
                break;
            case QEvent::KeyPress:
                // Closing gives the keyboard back to what had it when the menu opened.
                return handLetterOn(static_cast<QKeyEvent*>(event), [this] { _menu->close(); });
            default:
                break;
        }
        return false;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QAction* active = _menu->activeAction();
        if (active == nullptr) {
            return;
        }
        QPainter p(this);
        FocusRing::paintMark(p, _menu, QRectF(_menu->actionGeometry(active)), 6);
    }

private:
    QMenu* _menu;
};

}  // namespace

namespace PopupMenuMarks {

void track(QMenu* menu) {
    if (menu != nullptr) {
        new MenuMarks(menu);
    }
}

}  // namespace PopupMenuMarks
