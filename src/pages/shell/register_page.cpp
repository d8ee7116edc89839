/*
 * Builds the first-run screen and registers an account from a typed nickname. The constructor lays
 * out a gradient page with a recovery action, a centred column of logo and texts, and a
 * fixed-width card holding the nickname field, an error strip and a submit button with an inline
 * spinner. Both the button and Return in the field start _handleRegister. It checks the trimmed
 * nickname locally, calls the core's registerAndInit, reads back the current user, stores the
 * returned identity and only then replaces this screen with the home page. _isLoading and
 * _errorText are the shared state, and after each change refresh() brings the field, button,
 * spinner and error strip in line with them.
 */
#include "pages/shell/register_page.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "common/global.h"
#include "common/stored_identity.h"
#include "l10n/current_localizations.h"
#include "libso/handler.h"
#include "libso/json_readers.h"
#include "models/user.h"
#include "pages/shell/home_page.h"
#include "pages/shell/nickname_rule.h"
#include "pages/shell/page_support.h"
#include "pages/shell/shell_services.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/button.h"
#include "ui/filled_text_field.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/shell_icons.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"
#include "widgets/logo_mark.h"

namespace {

// Fixed pixel width of the form card; the column centres it, so a wider window adds space around
// the card rather than widening it.
constexpr int kCardWidth = 400;

// The white card holding the form.
class FormCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The shadow is painted first, as the same rounded shape inset 2 px at each side and moved 4
    // px down, in the shadow colour at 12% opacity. The card body then goes over it with its
    // bottom 4 px left out, so only a thin rim of shadow shows below and beside the card.
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor shade = t.shadow;
        shade.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 4, -2, 0), 20, 20);
        p.setBrush(t.card.color);
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -4), 20, 20);
    }
};

// The error box under the field: a tinted strip with an error icon.
class ErrorBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The strip is filled with the error colour at 8% opacity and outlined with it at 30%. The
    // rectangle is inset by half a pixel so the 1 px pen falls on whole pixels. The icon is 20 px
    // square, 12 px from the left and vertically centred, which is why the label inside starts 42
    // px in (12 + 20 + 10 gap).
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = t.error;
        fill.setAlphaF(0.08f);
        QColor border = t.error;
        border.setAlphaF(0.3f);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        Icons::paint(p, Icon::ErrorOutline, QRectF(12, (height() - 20) / 2.0, 20, 20), t.error);
    }
};

// The nickname field with a person icon in front.
class NicknameField : public FilledTextField {
public:
    // The 30 px left text margin keeps typed text clear of the 20 px person icon that paintEvent
    // draws at x 14.
    explicit NicknameField(QWidget* parent) : FilledTextField(parent) { setTextMargins(30, 0, 0, 0); }

protected:
    // The icon is drawn after the base field has painted, so it lies on top of the field's own
    // fill.
    void paintEvent(QPaintEvent* e) override {
        FilledTextField::paintEvent(e);
        QPainter p(this);
        const ThemeTokens& t = Theme::of(this);
        ShellIcons::paint(p, ShellIcon::Person, QRectF(14, (height() - 20) / 2.0, 20, 20), t.input.iconColor);
    }
};

// Reader handed to callTyped: takes the reply's JSON value as an object through JsonRead::object
// and builds the User from it.
User readUser(const QJsonValue& v) {
    return User::fromJson(JsonRead::object(v));
}

}  // namespace

RegisterPage::RegisterPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("registerPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // A transparent bar over the gradient whose only action is account recovery.
    auto* bar = new QWidget(this);
    // The bar's height comes from the theme's app bar height, and a stretch pushes the recovery
    // button to the right end.
    bar->setFixedHeight(Theme::of(this).appBar.height);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 12, 0);
    barRow->addStretch(1);
    auto* recovery = new Button(l10n().accountRecovery(), Button::Kind::Text, bar);
    recovery->setObjectName(QStringLiteral("accountRecovery"));
    // The text takes the palette's bright-text colour so it stays readable on the gradient.
    recovery->setStyleSheet(QStringLiteral("color: palette(bright-text);"));
    barRow->addWidget(recovery);
    outer->addWidget(bar);
    // The recovery page is asked for at click time. If the shell gives no page, the click does
    // nothing, and the page is only pushed when this screen lies under a Navigator.
    connect(recovery, &QPushButton::clicked, this, [this] {
        QWidget* page = ShellServices::current().accountRecoveryPage();
        if (page != nullptr) {
            if (Navigator* nav = Navigator::of(this)) {
                nav->push(page);
            }
        }
    });

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Tab goes from the field to the button, never to the area around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The viewport, the content widget and the area are all made transparent, so the gradient
    // painted by paintEvent shows through behind the scrolling content.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget, #registerContent { background: transparent; }"));
    // Created without a parent; setWidget puts it inside the scroll area, which then owns it.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("registerContent"));
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* column = new QVBoxLayout(content);
    // The content is centred horizontally. The stretches added at the top and bottom of the column
    // share the spare height equally, so the whole block sits vertically centred and scrolls once
    // the window is shorter than it.
    column->setAlignment(Qt::AlignHCenter);
    column->setContentsMargins(24, 8, 24, 32);
    column->setSpacing(0);
    // Wraps a style picker so the resulting text uses the theme's onPrimary colour at the given
    // opacity: 1.0 for the name, 0.85 for the tagline and 0.8 for the footer. The colour is taken
    // from whatever tokens the label passes in.
    const auto onPrimary = [](StyledLabel::StylePick base, qreal alpha) {
        return [base, alpha](const ThemeTokens& t) {
            TextStyle s = base(t);
            s.color = t.onPrimary;
            s.color.setAlphaF(static_cast<float>(alpha));
            return s;
        };
    };
    auto* logo = new LogoMark(100, content);
    auto* name = new StyledLabel(QStringLiteral("Corvane"),
                                 onPrimary(
                                     [](const ThemeTokens& t) {
                                         TextStyle s = t.displayMedium;
                                         s.weight = 700;
                                         return s;
                                     },
                                     1.0),
                                 content);
    auto* tagline =
        new StyledLabel(l10n().e2eEncryptedChat(),
                        onPrimary([](const ThemeTokens& t) { return t.bodyLarge; }, 0.85), content);
    column->addStretch(1);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addWidget(tagline, 0, Qt::AlignHCenter);
    column->addSpacing(32);

    auto* card = new FormCard(content);
    card->setFixedWidth(kCardWidth);
    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(28, 28, 28, 32);
    form->setSpacing(14);
    auto* title = new StyledLabel(
        l10n().createAccount(),
        [](const ThemeTokens& t) {
            TextStyle s = t.titleLarge;
            s.weight = 700;
            return s;
        },
        card);
    title->setAlignment(Qt::AlignCenter);
    auto* label = new StyledLabel(
        l10n().nickname(), [](const ThemeTokens& t) { return t.labelLarge; }, card);
    // The field is kept as a FilledTextField pointer; refresh uses it to enable or disable the
    // field and to set its error flag.
    _nicknameController = new NicknameField(card);
    _nicknameController->setObjectName(QStringLiteral("nicknameField"));
    _nicknameController->setPlaceholderText(l10n().enterYourNickname());
    auto* note = new StyledLabel(
        l10n().noPhoneOrEmailNeeded(),
        [](const ThemeTokens& t) {
            TextStyle s = t.bodySmall;
            s.color = t.onSurfaceVariant;
            return s;
        },
        card);
    note->setWordWrap(true);
    // The strip starts with no text. refresh hides it whenever no error composer is set, including
    // at startup.
    _errorBox = new ErrorBox(card);
    _errorBox->setObjectName(QStringLiteral("registerError"));
    auto* errorRow = new QHBoxLayout(_errorBox);
    // The 42 px left margin keeps the text clear of the icon that ErrorBox paints from x 12 to x
    // 32.
    errorRow->setContentsMargins(42, 10, 12, 10);
    _errorLabel = new StyledLabel(
        QString(),
        [](const ThemeTokens& t) {
            TextStyle s = t.bodyMedium;
            s.color = t.error;
            return s;
        },
        _errorBox);
    _errorLabel->setObjectName(QStringLiteral("registerErrorText"));
    _errorLabel->setWordWrap(true);
    errorRow->addWidget(_errorLabel);
    _submit = new Button(l10n().getStarted(), Button::Kind::Raised, card);
    _submit->setObjectName(QStringLiteral("getStarted"));
    _submit->setMinimumHeight(48);
    // The spinner sits inside the button, centred by a layout on the button itself. While loading,
    // refresh empties the button's text and shows the spinner, so only the ring is visible.
    _submitSpinner = new Spinner(20, 2.5, _submit);
    auto* spinRow = new QHBoxLayout(_submit);
    spinRow->addWidget(_submitSpinner, 0, Qt::AlignCenter);

    form->addWidget(title);
    form->addSpacing(6);
    form->addWidget(label);
    form->addWidget(_nicknameController);
    form->addWidget(note);
    form->addWidget(_errorBox);
    form->addSpacing(6);
    form->addWidget(_submit);
    column->addWidget(card, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    auto* footer = new StyledLabel(l10n().registerTagline(),
                                   onPrimary([](const ThemeTokens& t) { return t.bodySmall; }, 0.8), content);
    footer->setAlignment(Qt::AlignCenter);
    column->addWidget(footer, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // The Task returned by _handleRegister is not kept. A second trigger while one is running is
    // stopped by the _isLoading check at its start.
    connect(_submit, &QPushButton::clicked, this, [this] { _handleRegister(); });
    connect(_nicknameController, &QLineEdit::returnPressed, this, [this] { _handleRegister(); });
    PageSupport::focusWhenFirstShown(this, _nicknameController);
    // Repaints on a theme change so the gradient is redrawn from the new tokens.
    connect(Theme::instance(), &Theme::changed, this, [this] { update(); });
    // Resets each translated text, then calls refresh, which rebuilds the button's text and
    // re-composes any error so its catalogue part appears in the new language. The displayed
    // product name is not translated.
    PageSupport::onLanguageChange(this, [=, this] {
        recovery->setText(l10n().accountRecovery());
        tagline->setText(l10n().e2eEncryptedChat());
        title->setText(l10n().createAccount());
        label->setText(l10n().nickname());
        _nicknameController->setPlaceholderText(l10n().enterYourNickname());
        note->setText(l10n().noPhoneOrEmailNeeded());
        footer->setText(l10n().registerTagline());
        refresh();
    });
    // Applies the starting state: not loading and no error, so the spinner and the error strip are
    // hidden.
    refresh();
}

// Calls the stored composer on every read, so the text follows the current language. Returns an
// empty optional when no composer is set.
std::optional<QString> RegisterPage::errorText() const {
    return _errorText ? std::optional<QString>(_errorText()) : std::nullopt;
}

// While loading, the field and button are disabled, the button text is emptied and the spinner
// shown in the raised button's foreground colour from the current theme. The strip's visibility
// and the field's error flag depend on whether a composer is set, not on whether its text is
// empty.
void RegisterPage::refresh() {
    _nicknameController->setEnabled(!_isLoading);
    _submit->setEnabled(!_isLoading);
    _submit->setText(_isLoading ? QString() : l10n().getStarted());
    _submitSpinner->setVisible(_isLoading);
    _submitSpinner->setColor(Theme::of(this).raisedButton.foreground);
    _errorBox->setVisible(static_cast<bool>(_errorText));
    _errorLabel->setText(errorText().value_or(QString()));
    _nicknameController->setError(static_cast<bool>(_errorText));
}

// Fills the page with a diagonal gradient from top-left to bottom-right. In dark themes it runs
// from the surface colour made 30% lighter to the page background. In light themes it runs from
// the primary colour made 12% lighter to the primary colour darkened by a factor of 1.35.
void RegisterPage::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    if (t.dark) {
        g.setColorAt(0, t.surface.lighter(130));
        g.setColorAt(1, t.pageBackground);
    } else {
        g.setColorAt(0, t.primary.lighter(112));
        g.setColorAt(1, t.primary.darker(135));
    }
    p.fillRect(rect(), g);
}

// Runs one registration attempt from the current field text. Every exit leaves the page either
// replaced by the home page or showing the result of refresh with _isLoading false. The only
// exception is when the page was destroyed during an await, in which case no member is touched.
QCoro::Task<> RegisterPage::_handleRegister() {
    // A trigger that arrives while an attempt is running is dropped.
    if (_isLoading) {
        co_return;
    }
    // Surrounding spaces are dropped before the check and before sending, so "  ann " is
    // registered as "ann".
    const QString nickname = _nicknameController->text().trimmed();
    // A local rule failure sets an error and makes no core call. The composer keeps the problem
    // kind rather than its text, so the message is looked up again in the current language at each
    // refresh.
    if (const auto problem = NicknameRule::check(nickname)) {
        _errorText = [problem = *problem] { return NicknameRule::message(problem); };
        refresh();
        co_return;
    }
    // Tracks whether the page still exists after each suspension. If the page is deleted during an
    // await, self becomes null, and every resume point checks it before touching members.
    QPointer<RegisterPage> self(this);
    // Loading is set and any old error cleared before the await, so the spinner and disabled
    // controls show for the whole call.
    _isLoading = true;
    _errorText = nullptr;
    refresh();
    try {
        // Uses the globally configured support directory when one is set, and otherwise the
        // platform's writable app-data location.
        const QString supportDir = Global::supportDir.isEmpty()
                                       ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                       : Global::supportDir;
        const QString cacheDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        const QVariantMap parameters{{QStringLiteral("nickname"), nickname},
                                     {QStringLiteral("appSupportDir"), supportDir},
                                     {QStringLiteral("appCacheDir"), cacheDir},
                                     {QStringLiteral("customServerURL"), QString()}};
        const RespData<QString> reply = co_await handler().registerAndInit(parameters);
        if (self.isNull()) {
            co_return;
        }
        // A failed reply keeps the core's message exactly as it came. It is captured by value, so
        // a later language change does not alter it.
        if (!reply.ok()) {
            _errorText = [message = reply.message] { return message; };
        } else if (!reply.data || reply.data->isEmpty()) {
            // Nothing to keep means no account at the next start: never stored as an empty identity.
            throw BridgeError(reply.message.isEmpty() ? QStringLiteral("no identity") : reply.message);
        } else {
            // The account must be readable before anything is kept: only then is the identity stored
            // (and awaited), and only after that does the rest of the client learn about the user.
            const RespData<User> user =
                handler().callTyped<User>(QStringLiteral("getCurrentUser"), QString(), readUser);
            // With no readable user, an error is thrown before anything is stored; the catch below
            // turns it into the registration failure shown on the page.
            if (!user.data) {
                throw BridgeError(user.message.isEmpty() ? QStringLiteral("no current user") : user.message);
            }
            // The identity is stored and awaited before CurrentUser::set, so the rest of the
            // client only sees a user whose identity has been kept.
            co_await saveIdentity(*reply.data);
            CurrentUser::set(*user.data);
            // Checked again because the store above suspended, and the page may have gone
            // meanwhile.
            if (self.isNull()) {
                co_return;
            }
            ShellServices::current().showSuccess(this, l10n().registeredWelcome(nickname));
            // With a navigator, loading ends and a new HomePage takes this screen's place. The
            // method returns without refresh because the page is being replaced. Without a
            // navigator, control falls through to the common ending with no error set.
            if (Navigator* nav = Navigator::of(this)) {
                _isLoading = false;
                nav->replace(new HomePage());
                co_return;
            }
        }
    } catch (const std::exception& e) {
        // Any std::exception raised while building the parameters, awaiting the core or reading
        // the user ends up here.
        if (self.isNull()) {
            co_return;
        }
        // The cause is turned into text once, through ServiceTexts::errorText. Only the wrapping
        // registrationFailed sentence is looked up again in the current language at each refresh.
        _errorText = [why = ServiceTexts::errorText(e)] { return l10n().registrationFailed(why); };
    }
    // Shared ending for a failed reply, a caught error, and success without a navigator: loading
    // ends and refresh shows the error composed above, if there is one.
    if (self.isNull()) {
        co_return;
    }
    _isLoading = false;
    refresh();
}
