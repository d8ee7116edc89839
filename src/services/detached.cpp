/*
 * Runs fire-and-forget coroutines through a wrapper that awaits each one and logs any exception as
 * a warning, labelled by `what`.
 */
#include "services/detached.h"

#include <QLoggingCategory>
#include <exception>

Q_LOGGING_CATEGORY(lcDetached, "corvane.services")

namespace {
QCoro::Task<void> guarded(QCoro::Task<void> task, const char* what) {
    try {
        co_await task;
    } catch (const std::exception& e) {
        qCWarning(lcDetached) << what << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcDetached) << what << "failed";
    }
}
}  // namespace

void runDetached(QCoro::Task<void> task, const char* what) {
    guarded(std::move(task), what);
}
