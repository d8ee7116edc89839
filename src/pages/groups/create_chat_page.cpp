/*
 * Builds the group-creation form and submits it. The constructor lays out an app bar that holds
 * the create button and a spinner, then a name field, a description box with its own clear button,
 * and the contact selector, whose callback keeps _selectedIds in step with the picks. refresh()
 * works out every visible state from _creating and the description text, so it runs after each
 * change to either. _createChat() checks the name, keeps _creating set for as long as the call
 * runs, and on success hands the new group's chat to ScreenParts::replace in this page's place.
 */
#include "pages/groups/create_chat_page.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/core_api_storage.h"
#include "pages/groups/group_form_fields.h"
#include "pages/shell/screen_parts.h"
#include "pages/shell/shell_services.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/filled_text_field.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "util/mixed_length_formatter.h"
#include "widgets/contacts/contact_selector_widget.h"

CreateChatPage::CreateChatPage(QStringList initialMemberIds, QWidget* parent)
    : QWidget(parent), _selectedIds(std::move(initialMemberIds)) {
    setObjectName(QStringLiteral("createChatPage"));
    setAutoFillBackground(true);
    auto* column = ScreenParts::column(this);
    auto* bar = new AppBar(l10n().createChat(), this);
    _spinner = new Spinner(18, 2, bar);
    _spinner->setObjectName(QStringLiteral("createSpinner"));
    _create = new Button(l10n().create(), Button::Kind::Text, bar);
    _create->setObjectName(QStringLiteral("createGroupSubmit"));
    bar->addAction(_spinner);
    bar->addAction(_create);
    column->addWidget(bar);
    // runDetached starts the coroutine without waiting for it; the button is hidden while a call
    // runs, and a repeated trigger returns at once because _creating is already set.
    connect(_create, &QAbstractButton::clicked, this, [this] { runDetached(_createChat(), "create group"); });

    auto* form = new QVBoxLayout();
    form->setContentsMargins(16, 8, 16, 8);
    form->setSpacing(4);
    form->addWidget(GroupFormFields::caption(l10n().groupName(), this));
    _name = new FilledTextField(this);
    _name->setObjectName(QStringLiteral("createGroupName"));
    _name->setPlaceholderText(l10n().groupNameHint());
    _name->setClearButtonEnabled(true);
    // Limits the name to kNameBudget weighted units; with the weighting the header states, 16 code
    // units above U+00FF already use all 48.
    MixedLengthFormatter(kNameBudget).attach(_name);
    form->addWidget(_name);
    form->addSpacing(8);
    form->addWidget(GroupFormFields::caption(l10n().addGroupDescriptionOptional(), this));
    auto* descriptionRow = new QHBoxLayout();
    descriptionRow->setSpacing(4);
    _description = new QPlainTextEdit(this);
    _description->setObjectName(QStringLiteral("createGroupDescription"));
    _description->setPlaceholderText(l10n().groupPurposeHint());
    _description->setTabChangesFocus(true);
    // Up to three lines show; more scroll.
    _description->setFixedHeight(_description->fontMetrics().lineSpacing() * 3 + 18);
    MixedLengthFormatter(kDescriptionBudget).attach(_description);
    descriptionRow->addWidget(_description, 1);
    _clearDescription = new IconButton(Icon::Close, 18, this);
    _clearDescription->setObjectName(QStringLiteral("createGroupDescriptionClear"));
    descriptionRow->addWidget(_clearDescription, 0, Qt::AlignTop);
    form->addLayout(descriptionRow);
    column->addLayout(form);
    // The clear button shows only while the description has text, so every edit, including a
    // clear, runs refresh() again.
    connect(_description, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
    connect(_clearDescription, &QAbstractButton::clicked, _description, &QPlainTextEdit::clear);

    // The selector starts empty whatever was passed: every opener passes nobody.
    _selector = new ContactSelectorWidget(
        false, true, {}, [this](const QStringList& users, const QStringList&) { _selectedIds = users; },
        this);
    // Stretch factor 1 gives the selector all the height left below the form.
    column->addWidget(_selector, 1);
    refresh();
}

void CreateChatPage::refresh() {
    // The create button and the spinner share the bar's slot, and _creating decides which of the
    // two shows.
    _create->setVisible(!_creating);
    _spinner->setVisible(_creating);
    _clearDescription->setVisible(!_description->toPlainText().isEmpty());
}

QCoro::Task<> CreateChatPage::_createChat() {
    if (_creating) {
        co_return;
    }
    // Surrounding whitespace is dropped before the check, so a name of only spaces counts as empty
    // and gets the hint as a warning.
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) {
        ScreenParts::warning(this, l10n().groupNameHint());
        co_return;
    }
    // The page may close while the call runs; the QPointer is null then, and nothing after the
    // await may touch members.
    QPointer<CreateChatPage> self(this);
    _creating = true;
    refresh();
    const auto reply = co_await ScreenParts::guarded(
        CoreApi::StorageHttp::createGroup(name, _description->toPlainText().trimmed(), _selectedIds));
    if (self.isNull()) {
        co_return;
    }
    // _creating is cleared before the reply is read, so after a refusal the form works again with
    // its input and selection intact.
    _creating = false;
    refresh();
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
        co_return;
    }
    if (!reply.data) {
        // Made, but the core named no group to open: the page leaves as it does on success (a second
        // press would make a second group), and whoever opened it reloads its list once it is gone.
        if (Navigator* nav = Navigator::of(this)) {
            nav->remove(this, true);
        }
        co_return;
    }
    const QString id = reply.data->localGroupId;
    const QString title = reply.data->name;
    // The chat page factory comes from the shell services; when none is set, replace receives
    // null.
    const auto factory = ShellServices::current().chatPage;
    // The factory gets "G", the new local group id and its name; the last two arguments stay
    // empty.
    ScreenParts::replace(this,
                         factory ? factory(QStringLiteral("G"), id, title, QString(), QString()) : nullptr);
}
