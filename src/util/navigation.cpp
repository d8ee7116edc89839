/*
 * Routes new pages onto the nearest Navigator or, in the wide layout from the root navigator, into
 * the right panel through an installed callback. The callbacks live in a function-local static
 * replaced by setNavigationSources; a missing layout switch counts as on, and a missing panel
 * callback means pushing.
 */
#include "util/navigation.h"

#include <QWidget>
#include <memory>

#include "ui/navigator.h"

namespace {

NavigationSources& sources() {
    static NavigationSources installed;
    return installed;
}

// Owns a page on its way to the right panel; if nobody takes it (the event found no panel), it is
// deleted with the last copy of the builder.
class PendingPage {
public:
    explicit PendingPage(QWidget* page) : _page(page) {}
    ~PendingPage() { delete _page; }
    PendingPage(const PendingPage&) = delete;
    PendingPage& operator=(const PendingPage&) = delete;
    // Hands the page out once; later calls get null, so the destructor then deletes nothing.
    QWidget* take() { return std::exchange(_page, nullptr); }

private:
    QWidget* _page;
};

}  // namespace

void setNavigationSources(NavigationSources s) {
    sources() = std::move(s);
}

bool isWideLayout(const QWidget* context) {
    const bool switchOn = sources().layoutSwitch ? sources().layoutSwitch() : true;
    if (!switchOn || context == nullptr) {
        return false;
    }
    return context->window()->width() >= kWideLayoutMinWidth;
}

QCoro::Task<QVariant> pushPage(QWidget* context, QWidget* page) {
    Navigator* nearest = context != nullptr ? Navigator::of(context) : nullptr;
    if (nearest == nullptr) {
        // With no navigator nobody would own the page, so it is deleted here and the answer is
        // null.
        delete page;
        co_return QVariant();
    }
    if (isWideLayout(context) && nearest == Navigator::rootOf(context) && sources().pushRightPanel) {
        // Shared because std::function needs a copyable callable and PendingPage cannot be copied.
        auto pending = std::make_shared<PendingPage>(page);
        sources().pushRightPanel([pending](QWidget*) { return pending->take(); });
        co_return QVariant();
    }
    co_return co_await nearest->push(page);
}

QCoro::Task<QVariant> replacePage(QWidget* context, QWidget* page) {
    Navigator* nearest = context != nullptr ? Navigator::of(context) : nullptr;
    if (nearest == nullptr) {
        delete page;
        co_return QVariant();
    }
    co_return co_await nearest->replace(page);
}
