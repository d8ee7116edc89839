#include "ui/popup_menu_marks.h"

#include <QAction>
#include <QCoreApplication>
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
        setObjectName(QStringLiteral("popupMenuMarks"));
        menu->installEventFilter(this);
        connect(menu, &QMenu::hovered, this, qOverload<>(&QWidget::update));
    }

    // Puts the keyboard's mark on the first row as the menu opens.
    void opening() {
        if (_menu->activeAction() == nullptr) {
            _menu->setActiveAction(firstRow(_menu));
        }
        setGeometry(_menu->rect());
        raise();
        show();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
                opening();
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

MenuMarks* marksOf(QMenu* menu) {
    return menu->findChild<MenuMarks*>(QStringLiteral("popupMenuMarks"), Qt::FindDirectChildrenOnly);
}

// Menus the toolkit builds itself (a text field's Cut, Copy and Paste) are marked like ours: every
// menu gets its marks as it first opens.
class EveryMenu : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* menu = qobject_cast<QMenu*>(watched); menu != nullptr && marksOf(menu) == nullptr) {
                // Its own watch begins after this opening.
                (new MenuMarks(menu))->opening();
            }
        }
        return false;
    }
};

void markEveryMenu() {
    QCoreApplication::instance()->installEventFilter(new EveryMenu(QCoreApplication::instance()));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(markEveryMenu)

namespace PopupMenuMarks {

void track(QMenu* menu) {
    if (menu != nullptr && marksOf(menu) == nullptr) {
        new MenuMarks(menu);
    }
}

}  // namespace PopupMenuMarks
