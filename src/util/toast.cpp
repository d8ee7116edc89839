#include "util/toast.h"

#include <QPointer>
#include <QWidget>
#include <optional>

#include "platform/haptics.h"
#include "theme/theme.h"
#include "ui/action_snack_bar.h"
#include "ui/overlay.h"
#include "ui/top_capsule.h"
#include "ui/ui_clock.h"

namespace {

// The one capsule on screen and the one snack bar, process-wide.
QPointer<TopCapsule> currentCapsule;
QPointer<ActionSnackBar> currentBar;

void removeEntry(QWidget* entry) {
    if (Overlay* overlay = Overlay::of(entry)) {
        overlay->remove(entry);
    }
}

}  // namespace

void showTopCapsule(QWidget* context, const QString& message, const QColor& color, Icon icon) {
    if (currentCapsule) {
        // Replaced without an exit animation.
        removeEntry(currentCapsule);
        currentCapsule = nullptr;
    }
    Overlay* overlay = Overlay::of(context);
    if (overlay == nullptr) {
        return;
    }
    const bool dark = Theme::of(context).dark;
    auto* capsule = new TopCapsule(
        message, icon, color, dark,
        [](TopCapsule* self) {
            // A replaced capsule finds another in the slot and leaves it alone.
            if (currentCapsule == self) {
                removeEntry(self);
                currentCapsule = nullptr;
            }
        },
        overlay->host());
    QObject::connect(overlay, &Overlay::hostResized, capsule, &TopCapsule::place);
    currentCapsule = capsule;
    overlay->insert(capsule, false, context);
}

void showError(QWidget* context, const QString& message) {
    Haptics::current().impact(HapticImpact::Heavy);
    showTopCapsule(context, message, Theme::of(context).status.errorAccent, Icon::ErrorOutline);
}

void showInfo(QWidget* context, const QString& message) {
    showTopCapsule(context, message, Theme::of(context).secondary, Icon::InfoOutline);
}

void showSuccess(QWidget* context, const QString& message) {
    Haptics::current().impact(HapticImpact::Light);
    showTopCapsule(context, message, Theme::of(context).status.success, Icon::CheckCircleOutline);
}

void showWarning(QWidget* context, const QString& message) {
    showTopCapsule(context, message, Theme::of(context).status.warning, Icon::WarningRounded);
}

namespace {

// The newest bar waiting for the shown one to leave; a newer call takes its place, so however many
// calls arrive while a bar sinks out, one bar follows it.
std::function<void()>& waitingBar() {
    static std::function<void()> waiting;
    return waiting;
}

void showWaitingBar() {
    std::function<void()> next = std::move(waitingBar());
    waitingBar() = nullptr;
    if (next) {
        next();
    }
}

// Shows a bar once the one before has left; a bar with a duration leaves by itself that long after it
// rose, one without (an action bar) stays until its action or the next bar.
void showBottomBar(QWidget* context, const QString& actionLabel, const QString& message,
                   std::function<void()> onAction, std::optional<int> durationMs) {
    Overlay* overlay = Overlay::of(context);
    if (overlay == nullptr) {
        return;
    }
    const QPointer<QWidget> host = overlay->host();
    const QPointer<QWidget> origin = context;
    auto showNew = [host, origin, actionLabel, message, onAction = std::move(onAction),
                    durationMs]() mutable {
        if (!host) {
            return;
        }
        Overlay* o = Overlay::of(host);
        auto* bar = new ActionSnackBar(actionLabel, message, std::move(onAction), host);
        QObject::connect(o, &Overlay::hostResized, bar, &ActionSnackBar::place);
        // However the bar leaves (its time, its action, a newer bar), the one waiting comes next.
        QObject::connect(bar, &ActionSnackBar::left, bar, [bar] {
            // Gone from the screen, though not yet deleted: the next call shows its bar at once.
            if (currentBar == bar) {
                currentBar = nullptr;
            }
            showWaitingBar();
        });
        currentBar = bar;
        o->insert(bar, false, origin);
        if (durationMs) {
            UiClock::current().singleShot(*durationMs, bar, [bar] { bar->leave(); });
        }
    };
    if (currentBar) {
        // The bar shown leaves with its animation; the newest call follows it.
        waitingBar() = std::move(showNew);
        currentBar->leave();
        return;
    }
    waitingBar() = nullptr;
    showNew();
}

}  // namespace

void showActionSnackBar(QWidget* context, const QString& actionLabel, const QString& message,
                        std::function<void()> onAction) {
    showBottomBar(context, actionLabel, message, std::move(onAction), std::nullopt);
}

void showSnackBar(QWidget* context, const QString& message, int durationMs) {
    showBottomBar(context, QString(), message, {}, durationMs);
}

TopCapsule* currentTopCapsule() {
    return currentCapsule;
}

ActionSnackBar* currentActionSnackBar() {
    return currentBar;
}
