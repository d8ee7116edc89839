#include "services/local_data_wipe.h"

#include <QLoggingCategory>
#include <QStringList>

#include "common/global.h"
#include "common/stored_identity.h"
#include "platform/notifier.h"
#include "services/auth_service.h"
#include "services/service_host.h"
#include "services/service_texts.h"

Q_LOGGING_CATEGORY(lcWipe, "corvane.wipe")

QCoro::Task<bool> LocalDataWipe::run(QWidget* context) {
    // The window outlives every page; the restart happens there even if the asking page is gone.
    QPointer<QWidget> window = context != nullptr ? context->window() : nullptr;
    ServiceHost& host = ServiceHost::instance();
    _running = true;
    struct Done {
        ~Done() { LocalDataWipe::_running = false; }
    } done;
    if (beforeWipe) {
        beforeWipe();
    }
    const CoreReply wiped =
        co_await host.call(QStringLiteral("dangerous.nukeLocalData"), QString(), kWipeTimeoutSeconds);
    if (!wiped.ok()) {
        qCDebug(lcWipe) << "the core's wipe answered code" << wiped.code;
        if (window && restart) {
            restart(window);
        }
        if (window) {
            host.showError(window, ServiceTexts::deleteFailed(wiped.message));
        }
        co_return false;
    }
    const QStringList entries{QString::fromLatin1(kIdentityEntry),
                              QString::fromLatin1(AuthService::kPinKeyEntry)};
    for (const QString& entry : entries) {
        try {
            co_await host.removeSecret(entry);
        } catch (const std::exception&) {
            qCDebug(lcWipe) << "a secure-store entry could not be removed";
        }
    }
    AuthService::forgetLocalKey();
    Global::setCurrentUser(std::nullopt);
    try {
        co_await Notifier::instance().closeAll();
    } catch (const std::exception&) {
    }
    if (window && restart) {
        restart(window);
    }
    co_return true;
}
