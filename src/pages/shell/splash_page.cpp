/*
 * Shows the logo screen and runs the launch sequence once it is first shown. The sequence
 * initialises Global, sends the client metadata to the core library and starts the
 * process-lifetime services once each. It then reads the stored identity, opens the core library,
 * loads the signed-in user and checks for a forced upgrade. It ends by replacing itself in its
 * navigator with RegisterPage or HomePage. Each step sets a localisation message whose text
 * follows language changes. Any exception ends in a non-dismissible dialog whose Retry runs
 * startUp again, and a QPointer ends each resumed coroutine when the page was destroyed during an
 * await.
 */
#include "pages/shell/splash_page.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include "common/global.h"
#include "common/stored_identity.h"
#include "l10n/current_localizations.h"
#include "libso/handler.h"
#include "libso/json_readers.h"
#include "libso/unix_socket_listener.h"
#include "models/user.h"
#include "pages/shell/client_meta.h"
#include "pages/shell/home_page.h"
#include "pages/shell/page_support.h"
#include "pages/shell/register_page.h"
#include "pages/shell/shell_services.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"
#include "widgets/logo_mark.h"

Q_LOGGING_CATEGORY(lcSplash, "corvane.splash")

namespace {

// The services a launch starts live for the process. Retry and a return to the splash after a wipe
// run the sequence again; each service is started only until it has once started, so none of them
// subscribes or connects a second time.
struct StartedServices {
    // Each flag is set only after its start has returned without throwing. A start that throws is
    // attempted again on Retry.
    bool notifications = false;
    bool listener = false;
    bool calls = false;
};

// Shared by every SplashPage, so a splash created again after a wipe skips services that have
// already started.
StartedServices& started() {
    static StartedServices s;
    return s;
}

// The reader that callTyped uses to turn the core's JSON reply into a User.
User readSignedInUser(const QJsonValue& v) {
    return User::fromJson(JsonRead::object(v));
}

QString errorText(const std::exception& e) {
    return ServiceTexts::errorText(e);
}

}  // namespace

// Only `_status` is kept as a member. The spinner and tagline are reached through the lambdas that
// capture them, and the page owns all of them as children.
SplashPage::SplashPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("splashPage"));
    auto* column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(0);
    auto* logo = new LogoMark(120, this);
    auto* name = new StyledLabel(
        QStringLiteral("Corvane"),
        [](const ThemeTokens& t) {
            TextStyle s = t.displayMedium;
            s.color = t.onPrimary;
            s.weight = 700;
            return s;
        },
        this);
    auto* tagline = new StyledLabel(
        l10n().e2eEncryptedChat(),
        [](const ThemeTokens& t) {
            TextStyle s = t.bodyLarge;
            s.color = t.onPrimary;
            s.color.setAlphaF(0.85f);
            return s;
        },
        this);
    auto* spinner = new Spinner(28, 3, this);
    // The spinner takes a fixed colour, so it is set here and set again on every theme change
    // below.
    spinner->setColor(Theme::of(this).onPrimary);
    _status = new StyledLabel(
        QString(),
        [](const ThemeTokens& t) {
            TextStyle s = t.bodyMedium;
            s.color = t.onPrimary;
            s.color.setAlphaF(0.8f);
            return s;
        },
        this);
    _status->setObjectName(QStringLiteral("splashStatus"));
    for (QLabel* l :
         {static_cast<QLabel*>(name), static_cast<QLabel*>(tagline), static_cast<QLabel*>(_status)}) {
        l->setAlignment(Qt::AlignCenter);
    }
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(28);
    column->addWidget(name);
    column->addSpacing(8);
    column->addWidget(tagline);
    column->addSpacing(48);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(_status);
    // The connection's context is `this`, which owns `spinner`, so the captured raw pointer cannot
    // outlive the page.
    connect(Theme::instance(), &Theme::changed, this, [this, spinner] {
        spinner->setColor(Theme::of(this).onPrimary);
        update();
    });
    // The status lines of the steps pass within moments; the tagline and the first one follow.
    PageSupport::onLanguageChange(this, [this, tagline] {
        tagline->setText(l10n().e2eEncryptedChat());
        refresh();
    });
    refresh();
}

// startUp later finds this navigator through Navigator::of to replace the splash.
QWidget* SplashPage::firstRoute(QWidget* parent) {
    auto* navigator = new Navigator(parent);
    navigator->setObjectName(QStringLiteral("shellNavigator"));
    navigator->push(new SplashPage());
    return navigator;
}

QString SplashPage::statusText() const {
    return _status->text();
}

// Sets every flag back to false.
void SplashPage::resetStartedServicesForTest() {
    started() = {};
}

void SplashPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The screen can be shown again, for example when a page above it is popped, and the sequence
    // must not start twice.
    if (_started) {
        return;
    }
    _started = true;
    // After the first frame, and only while the screen still exists.
    QTimer::singleShot(0, this, [this] { startUp(); });
}

// Stores a pointer to an AppLocalizations member, not the text it returns.
void SplashPage::setStatus(AppLocalizationConstant message) {
    _statusMessage = message;
    refresh();
}

void SplashPage::refresh() {
    // Calls the stored member on the current localizations, so the line is re-translated on each
    // refresh. A null message shows the "initializing" text.
    _status->setText((l10n().*(_statusMessage ? _statusMessage : &AppLocalizations::initializing))());
}

// A diagonal gradient from a lighter to a darker primary colour. The theme-change handler calls
// update(), so the gradient follows the theme.
void SplashPage::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, t.primary.lighter(112));
    g.setColorAt(1, t.primary.darker(135));
    p.fillRect(rect(), g);
}

QCoro::Task<> SplashPage::startUp() {
    QPointer<SplashPage> self(this);
    // One turn of the event loop first, so the frame that shows the splash is painted.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (self.isNull()) {
        co_return;
    }
    QString failure;
    try {
        setStatus(&AppLocalizations::loadingConfiguration);
        // The client metadata is built after Global::init because it needs Global::appVersion.
        Global::init();
        QString model;
        // A throwing device-model lookup leaves the model empty instead of failing the launch.
        try {
            model = ShellServices::current().deviceModel();
        } catch (const std::exception&) {
            model.clear();
        }
        const ClientMeta meta = ClientMeta::current(Global::appVersion, model);
        handler().setClientMeta(
            QString::fromUtf8(QJsonDocument(meta.toJson()).toJson(QJsonDocument::Compact)));

        // The flag is set after the await, so a throwing start leaves it false and Retry tries
        // again. Starts that already finished are skipped on Retry.
        if (!started().notifications) {
            co_await ShellServices::current().startNotifications();
            started().notifications = true;
        }
        if (!started().listener) {
            co_await UnixSocketListener::instance().start(Global::socketInfo);
            started().listener = true;
        }
        if (!started().calls) {
            co_await ShellServices::current().startCallService();
            started().calls = true;
        }
        // The transcoder's log level is set without waiting for it.
        ShellServices::current().setTranscoderLogLevel(4);
        if (self.isNull()) {
            co_return;
        }
        setStatus(&AppLocalizations::checkingUserInfo);
        // An empty identity means this device has never registered, so the sequence stops at the
        // registration screen.
        const QString identity = co_await readIdentity();
        if (self.isNull()) {
            co_return;
        }
        if (identity.isEmpty()) {
            if (Navigator* nav = Navigator::of(this)) {
                nav->replace(new RegisterPage());
            }
            co_return;
        }
        // The result of opening the library is only logged; the current-user query below decides
        // whether the launch continues.
        const bool opened = co_await handler().initLib(identity);
        qCDebug(lcSplash) << "handler.initLib hasInit:" << opened;
        const RespData<User> reply =
            handler().callTyped<User>(QStringLiteral("getCurrentUser"), QString(), readSignedInUser);
        // A reply without a user becomes a BridgeError, using the reply's message or a fixed text.
        // The catch below turns it into the retry dialog.
        if (!reply.data) {
            throw BridgeError(reply.message.isEmpty() ? QStringLiteral("no current user") : reply.message);
        }
        CurrentUser::set(*reply.data);
        if (self.isNull()) {
            co_return;
        }
        // True leaves the splash in place under the upgrade dialog, with no navigation.
        const bool blocked = co_await ShellServices::current().checkForceUpgrade(this);
        if (blocked || self.isNull()) {
            co_return;
        }
        if (Navigator* nav = Navigator::of(this)) {
            nav->replace(new HomePage());
        }
        // Success leaves here, inside the try, so the error handling below runs only after a
        // catch.
        co_return;
    } catch (const std::exception& e) {
        // Standard exceptions get their text from ServiceTexts, and anything else gets a fixed
        // text.
        failure = errorText(e);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // The error text may quote the core library; it is not logged in full.
    qCDebug(lcSplash) << "[SplashPage] Initialization error";
    // The page may have been destroyed while the step that threw was awaited.
    if (self.isNull()) {
        co_return;
    }
    co_await _showInitError(
        l10n().initializationFailed(),
        l10n().cannotInitializeApp(failure) + QStringLiteral("\n\n") + l10n().checkNetworkAndRetry());
}

// The dialog cannot be dismissed and has only Retry, so the await ends only through that action or
// through the page's destruction.
QCoro::Task<> SplashPage::_showInitError(QString title, QString message) {
    QPointer<SplashPage> self(this);
    AlertDialog::Spec spec;
    spec.title = std::move(title);
    spec.body = std::move(message);
    spec.dismissible = false;
    spec.actions = {DialogAction{l10n().retry(), QStringLiteral("retry"), Button::Kind::Text,
                                 QStringLiteral("splashRetry")}};
    co_await AlertDialog::show(this, spec);
    if (self.isNull()) {
        co_return;
    }
    setStatus(&AppLocalizations::retrying);
    // Runs the whole sequence again, from Global::init. Services whose flags are already set are
    // not started a second time.
    startUp();
}
