#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <exception>

#include "common/global.h"
#include "l10n/locale_resolution.h"
#include "libso/kv_accessors.h"
#include "libso/native_handler.h"
#include "orlimo_app.h"
#include "pages/calls/calls_services.h"
#include "pages/chat/chat_pages.h"
#include "pages/contacts/contacts_services.h"
#include "pages/groups/group_screens.h"
#include "pages/polls/poll_screens.h"
#include "pages/security/security_services.h"
#include "pages/settings/settings_services.h"
#include "pages/shell/shell_services.h"
#include "pages/shell/splash_page.h"
#include "pages/shell/ui_bridge_bindings.h"
#include "platform/av_module.h"
#include "platform/color_scheme_source.h"
#include "platform/platform_services.h"
#include "platform/share_receiver.h"
#include "platform/single_instance_link_source.h"
#include "platform/termination_signal.h"
#include "services/auth_service.h"
#include "services/calls/call_service.h"
#include "theme/theme.h"
#include "widgets/media/drag_out.h"
#include "widgets/media/staged_copy.h"

Q_LOGGING_CATEGORY(lcMain, "corvane.main")

namespace {

// Runs the event loop until the task is done; start-up awaits only this one step.
template <typename T>
T runToCompletion(QCoro::Task<T> task) {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto chained = task.then(
        [&](T value) {
            result = std::move(value);
            done = true;
            loop.quit();
        },
        [&](const std::exception&) {
            error = std::current_exception();
            done = true;
            loop.quit();
        });
    if (!done) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

// The first start derives the language from the platform and stores it; the write is not awaited.
void settleFirstRunLanguage() {
    if (getLanguage()) {
        return;
    }
    const auto preferred = platformPreferredLocales();
    const QString language = languageSettingForPlatformLocale(preferred.value(0, AppLocale()));
    setLanguage(language);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));

    // A second launch hands its link (or just itself) to the running instance and leaves.
    const QString serverPath = SingleInstanceLinkSource::defaultServerPath();
    const QStringList arguments = QApplication::arguments();
    const QString launchLink = SingleInstanceLinkSource::linkFromArguments(arguments);
    const QStringList shareArguments =
        ShareReceiver::hasShareArguments(arguments) ? arguments : QStringList();
    if (SingleInstanceLinkSource::forwardToRunningInstance(serverPath, launchLink, shareArguments)) {
        return 0;
    }

    // Reaching the session bus may first mean starting one (dbus-launch, on a desktop that has none),
    // and the colour scheme and the accessibility bridge wait for it before the first frame. A worker
    // makes the connection while the core library opens; they find it made.
    QThreadPool::globalInstance()->start([] { QDBusConnection::sessionBus(); });

    QElapsedTimer stopwatch;
    stopwatch.start();
    try {
        auto native = NativeHandler::open(NativeHandler::defaultLibraryPath());
        installHandler(native);
        PlatformServices::install(PlatformServices::native());
        Global::socketInfo = runToCompletion(native->initPublic());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane: cannot start the core library: %s\n", e.what());
        return 1;
    }
    // The reply carries the socket's token: only its type and address go to the log.
    qCDebug(lcMain) << "initPublic done" << stopwatch.elapsed() << "ms"
                    << Global::socketInfo.value("type").toString()
                    << Global::socketInfo.value("address").toString();

    // Screen-capture protection is off at start; this desktop platform offers none to switch.
    // Files an earlier run staged for dragging out are not needed any more.
    DragOut::clearStaging();

    try {
        settleFirstRunLanguage();
    } catch (const std::exception& e) {
        qCWarning(lcMain) << "Cannot settle the language:" << e.what();
    }

    // Shared content arrives only as --share / --share-text arguments, now or from a later launch.
    ShareReceiver::setInstance(std::make_unique<CommandLineShareReceiver>(arguments));
    installChatPages(ShellServices::current());

    SingleInstanceLinkSource links(serverPath, launchLink);
    QObject::connect(&links, &SingleInstanceLinkSource::shareArgumentsReceived,
                     [](const QStringList& later) { ShareReceiver::instance().addArguments(later); });
    links.listen();
    installContactsServices();
    installPollServices();
    installGroupServices();
    // Calls on the GStreamer engine of the audio and video module, loaded by the first call; without
    // it they fail when placed, and start-up goes on.
    CallService::setDefaultMediaFactory([]() -> std::unique_ptr<CallMedia> {
        const AvModuleApi* av = AvModule::api();
        return av != nullptr ? av->callMedia() : nullptr;
    });
    installCallServices();
    installSecurityServices();
    installSettingsServices();
    OrlimoApp::Hooks hooks;
    hooks.firstRoute = &SplashPage::firstRoute;
    // A "corvane://join" link opens the group's preview above whatever shows.
    hooks.openJoinPreview = [](OrlimoApp& root, const QString& link) {
        if (QWidget* page = ShellServices::current().joinPreviewPage(link)) {
            root.pushPage(page);
        }
    };
    // Going to the background ends the unlocked session ("lock at every return" needs it), and a
    // link waits while the lock is due. Before sign-in there is no account store to lock.
    hooks.onPaused = [] { AuthService::sessionUnlocked = false; };
    hooks.shouldLock = [] { return CurrentUser::has() && AuthService::shouldLock(); };
    OrlimoApp root(std::move(hooks), &links);
    installUiBridgeBindings(&root);
    // "Follow System" follows the desktop's colour scheme, now and when it changes.
    ColorSchemeSource colorScheme;
    QObject::connect(&colorScheme, &ColorSchemeSource::prefersDarkChanged, &Theme::setSystemPrefersDark);
    colorScheme.start();
    installIncomingCallOverlay(&root);
    // A logout's SIGTERM (or Ctrl+C) closes the window as its close button does, so the call, the
    // account's store and the core stop in order instead of the process ending mid-write.
    TerminationSignal termination;
    termination.closeOnRequest(&root);
    root.show();
    // Loading the audio and video module takes about a second: after the first frame, on a worker.
    AvModule::loadWhenIdle(&root);
    const int code = QApplication::exec();
    // The call (and its media) end while the application still exists.
    CallService::instance().hangUp();
    CallService::setInstance(nullptr);
    // A dragged file still being copied out is not finished for a program that has gone.
    StagedCopy::cancel();
    StagedCopy::waitForCopies();
    return code;
}
