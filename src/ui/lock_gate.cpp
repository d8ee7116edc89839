#include "ui/lock_gate.h"

#include <QStackedWidget>
#include <vector>

#include "ui/overlay.h"

namespace {

struct Hidden {
    // The overlay of the locked window, whose new entries the gate is asked about.
    QPointer<Overlay> overlay;
    std::vector<QPointer<QWidget>> entries;
    // Stacked containers whose current page was switched to the lock's branch, and what they showed.
    std::vector<std::pair<QPointer<QStackedWidget>, QPointer<QWidget>>> stacks;
};

Hidden& hidden() {
    static Hidden h;
    return h;
}

}  // namespace

void LockGate::raise(QWidget* lockPage) {
    if (lockPage == nullptr) {
        return;
    }
    lower();
    _page = lockPage;
    // A page above the lock's branch in a stacked container (a link's page on the root) would cover
    // the lock: show the branch instead, and remember what was shown.
    QWidget* branch = lockPage;
    for (QWidget* parent = lockPage->parentWidget(); parent != nullptr;
         branch = parent, parent = parent->parentWidget()) {
        if (auto* stack = qobject_cast<QStackedWidget*>(parent)) {
            if (stack->currentWidget() != branch) {
                hidden().stacks.emplace_back(stack, stack->currentWidget());
                stack->setCurrentWidget(branch);
            }
        }
    }
    if (Overlay* overlay = Overlay::of(lockPage)) {
        for (QWidget* entry : overlay->entries()) {
            if (entry->isVisible() && !lockPage->isAncestorOf(entry)) {
                entry->hide();
                hidden().entries.emplace_back(entry);
            }
        }
        hidden().overlay = overlay;
        overlay->setCurtain([](QWidget* entry, const QWidget* origin) {
            if (!covers(origin)) {
                return false;
            }
            hideUntilLowered(entry);
            return true;
        });
    }
}

void LockGate::lower() {
    if (_page.isNull() && hidden().overlay.isNull() && hidden().entries.empty() && hidden().stacks.empty()) {
        return;
    }
    _page.clear();
    Hidden was;
    std::swap(was, hidden());
    if (was.overlay) {
        was.overlay->setCurtain({});
    }
    for (auto it = was.stacks.rbegin(); it != was.stacks.rend(); ++it) {
        if (it->first && it->second && it->first->indexOf(it->second) >= 0) {
            it->first->setCurrentWidget(it->second);
        }
    }
    for (const QPointer<QWidget>& entry : was.entries) {
        if (entry) {
            entry->show();
            entry->raise();
        }
    }
}

bool LockGate::covers(const QWidget* widget) {
    if (_page.isNull() || widget == nullptr) {
        return false;
    }
    if (widget == _page || _page->isAncestorOf(widget)) {
        return false;
    }
    return widget->window() == _page->window();
}

void LockGate::hideUntilLowered(QWidget* entry) {
    if (entry == nullptr || _page.isNull()) {
        return;
    }
    entry->hide();
    hidden().entries.emplace_back(entry);
}
