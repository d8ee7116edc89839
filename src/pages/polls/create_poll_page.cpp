/*
 * Builds the poll form and keeps its widgets in step with a PollFormState. Text inputs copy their
 * text into the state on every change, while switches and chips change the state and then call
 * refresh, which writes the state back into the widgets. Option rows are torn down and rebuilt
 * from the state's option list whenever that list changes through an add, a remove or an import.
 * The custom-time, import and submit flows are coroutines started detached, and each checks a
 * QPointer after every await because the page may be gone by then. Submit takes a poll from the
 * state, timed by the injectable clock, sends it through the core network API and, on success,
 * removes this page from its navigator.
 */
#include "pages/polls/create_poll_page.h"

#include "pages/polls/poll_import_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/core_api_net.h"
#include "services/detached.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/chip.h"
#include "ui/date_picker_dialog.h"
#include "ui/filled_text_field.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"
#include "ui/time_picker_dialog.h"
#include "ui/toggle_switch.h"
#include "ui/ui_text.h"
#include "util/mixed_length_formatter.h"
#include "util/toast.h"
#include "widgets/polls/poll_icon_button.h"
#include "widgets/polls/poll_services.h"

namespace {

// A multi-line input inside an outline, growing from `minLines` to `maxLines`.
QPlainTextEdit* outlinedText(QWidget* parent, QVBoxLayout* into, const QString& hint, const QString& name,
                             int minLines, int maxLines, int budget) {
    // Returns the bare edit, so callers read and connect to the text directly, while the outline
    // box stays owned by the parent.
    auto* box = new OutlinedBox(parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(10, 6, 10, 6);
    auto* edit = new QPlainTextEdit(box);
    // Tab goes on to the next control; a tab character has no place in this text.
    edit->setTabChangesFocus(true);
    edit->setObjectName(name);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setPlaceholderText(hint);
    edit->viewport()->setAutoFillBackground(false);
    edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    MixedLengthFormatter(budget).attach(edit);
    const int line = edit->fontMetrics().lineSpacing();
    const auto fit = [edit, line, minLines, maxLines] {
        // A QPlainTextEdit's document reports its height in lines, not pixels, so it can be
        // clamped directly. For the title (1 to 2 lines), three lines of text clamp to 2, giving a
        // height of 2 * lineSpacing + 10.
        const int lines = std::clamp(static_cast<int>(edit->document()->size().height()), minLines, maxLines);
        edit->setFixedHeight(lines * line + 10);
    };
    // The edit is the connection's context, so the resize stops when the edit is destroyed.
    QObject::connect(edit->document(), &QTextDocument::contentsChanged, edit, fit);
    // Run once now so that an empty edit already has its minLines height before any text arrives.
    fit();
    l->addWidget(edit);
    into->addWidget(box);
    return edit;
}

QLabel* heading(QWidget* parent, const QString& text) {
    return new StyledLabel(
        text,
        [](const ThemeTokens& t) {
            TextStyle s = t.titleSmall;
            s.weight = 600;
            s.color = t.onSurface;
            return s;
        },
        parent);
}

// The switch is handed back through `out` so that the caller can connect to it. The label's
// stretch of 1 pushes the switch to the right edge.
QWidget* switchRow(QWidget* parent, const QString& label, ToggleSwitch** out, const QString& name) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    h->addWidget(new StyledLabel(
                     label, [](const ThemeTokens& t) { return t.bodyLarge; }, row),
                 1);
    *out = new ToggleSwitch(row);
    (*out)->setObjectName(name);
    h->addWidget(*out);
    return row;
}

// Any hour count not matched here, whether 720 or an unexpected value, gets the 30-day label.
QString presetLabel(int hours) {
    const AppLocalizations& l = l10n();
    switch (hours) {
        case 1:
            return l.duration1Hour();
        case 6:
            return l.duration6Hours();
        case 24:
            return l.duration1Day();
        case 72:
            return l.duration3Days();
        case 168:
            return l.duration1Week();
        default:
            return l.duration30Days();
    }
}

}  // namespace

CreatePollPage::CreatePollPage(QString localGroupId, QWidget* parent)
    : QWidget(parent), _localGroupId(std::move(localGroupId)) {
    setObjectName(QStringLiteral("createPollPage"));
    setAutoFillBackground(true);
    // The default clock reads the poll services. setClock replaces it, and both the time picker
    // and submit read the time only through _nowMs.
    _nowMs = [] { return PollServices::current().nowMs(); };
    const AppLocalizations& l = l10n();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new AppBar(l.createPoll(), this);
    _import = new PollIconButton(PollGlyph::Paste, 22, bar);
    _import->setObjectName(QStringLiteral("importButton"));
    _import->setToolTip(l.importFromText());
    connect(_import, &QAbstractButton::clicked, this,
            [this] { runDetached(_showImportDialog(), "poll import"); });
    _create = new Button(l.create(), Button::Kind::Text, bar);
    _create->setObjectName(QStringLiteral("createButton"));
    connect(_create, &QAbstractButton::clicked, this, [this] { runDetached(_submit(), "poll submit"); });
    _createSpinner = new Spinner(20, 2, bar);
    _createSpinner->setObjectName(QStringLiteral("createSpinner"));
    _createSpinner->setFixedSize(48, 20);
    bar->addAction(_import);
    bar->addAction(_create);
    bar->addAction(_createSpinner);
    column->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    // No Tab stop of its own: Tab goes to the controls inside, and the area scrolls to show them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* c = new QVBoxLayout(content);
    c->setContentsMargins(16, 16, 16, 24);
    c->setSpacing(12);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    _title = outlinedText(content, c, l.question(), QStringLiteral("pollTitle"), 1, 2,
                          PollFormState::kTitleBudget);
    // Only the state is updated here and there is no refresh, because nothing else on the form
    // depends on the title text.
    connect(_title, &QPlainTextEdit::textChanged, this, [this] { _state.title = _title->toPlainText(); });
    _description = outlinedText(content, c, l.descriptionOptional(), QStringLiteral("pollDescription"), 1, 6,
                                PollFormState::kDescriptionBudget);
    connect(_description, &QPlainTextEdit::textChanged, this,
            [this] { _state.description = _description->toPlainText(); });

    c->addSpacing(4);
    c->addWidget(heading(content, l.options()));
    _optionRows = new QVBoxLayout();
    _optionRows->setSpacing(8);
    c->addLayout(_optionRows);
    _add = new Button(QStringLiteral("+  ") + l.addOption(), Button::Kind::Text, content);
    _add->setObjectName(QStringLiteral("addOption"));
    connect(_add, &QAbstractButton::clicked, this, [this] { _addOption(); });
    c->addWidget(_add, 0, Qt::AlignLeft);

    c->addWidget(switchRow(content, l.anonymous(), &_anonymous, QStringLiteral("anonymousSwitch")));
    // refresh sets both switches again with their signals blocked, so this handler does not fire a
    // second time.
    connect(_anonymous, &QAbstractButton::toggled, this, [this](bool on) {
        _state.anonymous = on;
        refresh();
    });
    c->addWidget(switchRow(content, l.multiSelect(), &_multiSelect, QStringLiteral("multiSelectSwitch")));
    connect(_multiSelect, &QAbstractButton::toggled, this, [this](bool on) {
        _state.multiSelect = on;
        refresh();
    });

    c->addWidget(heading(content, l.closeTime()));
    auto* chips = new QGridLayout();
    chips->setHorizontalSpacing(8);
    chips->setVerticalSpacing(8);
    int i = 0;
    for (const int hours : PollFormState::kPresetHours) {
        auto* chip = new Chip(presetLabel(hours), content);
        chip->setObjectName(QStringLiteral("duration%1").arg(hours));
        chip->setCheckable(true);
        connect(chip, &QAbstractButton::clicked, this, [this, hours] { selectDuration(hours); });
        // Four chips per grid row: the sixth preset (i = 5) lands in row 1, column 1. The custom
        // chip takes the next free cell after the presets.
        chips->addWidget(chip, i / 4, i % 4);
        _presetChips.append(chip);
        ++i;
    }
    _custom = new Chip(l.custom(), content);
    _custom->setObjectName(QStringLiteral("customTime"));
    connect(_custom, &QAbstractButton::clicked, this,
            [this] { runDetached(_pickCustomTime(), "poll time"); });
    chips->addWidget(_custom, i / 4, i % 4);
    auto* chipRow = new QHBoxLayout();
    chipRow->addLayout(chips);
    chipRow->addStretch(1);
    c->addLayout(chipRow);
    c->addStretch(1);

    // Builds the first option rows from the state. Its closing refresh also sets the switches and
    // chips from the state's initial values.
    rebuildOptions();
    followLanguage(this, [this] { refresh(); });
}

QWidget* CreatePollPage::addButton() const {
    return _add;
}

void CreatePollPage::rebuildOptions() {
    // takeAt(0) returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = _optionRows->takeAt(0)) {
        if (item->widget()) {
            item->widget()->deleteLater();
            // deleteLater only deletes the row when the event loop runs. Hiding the row now
            // removes it from view at once.
            item->widget()->hide();
        }
        delete item;
    }
    // The old inputs are scheduled for deletion, so their pointers must not stay in the list.
    _optionInputs.clear();
    // _optionRows is only a layout, so the new rows take the scroll content (the add button's
    // parent) as their parent widget.
    QWidget* host = _add->parentWidget();
    const ThemeTokens& t = Theme::of(this);
    for (int i = 0; i < _state.options.size(); ++i) {
        auto* row = new QWidget(host);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto* box = new OutlinedBox(row);
        auto* bl = new QHBoxLayout(box);
        bl->setContentsMargins(12, 2, 6, 2);
        bl->setSpacing(0);
        auto* label = new StyledLabel(
            PollFormState::optionLabel(i) + QStringLiteral(". "),
            [](const ThemeTokens& tk) { return tk.bodyLarge; }, box);
        label->setObjectName(QStringLiteral("optionLabel%1").arg(i));
        bl->addWidget(label);
        auto* input = new FilledTextField(box);
        input->setObjectName(QStringLiteral("pollOption%1").arg(i));
        input->setBare(true);
        MixedLengthFormatter(PollFormState::kOptionBudget).attach(input);
        input->setText(_state.options[i]);
        connect(input, &QLineEdit::textChanged, this, [this, i](const QString& text) {
            // An old row lives on until its deferred deletion. A change arriving from it after the
            // list has shrunk must not index past the end.
            if (i < _state.options.size()) {
                _state.options[i] = text;
            }
        });
        bl->addWidget(input, 1);
        h->addWidget(box, 1);
        // Either every row gets a remove button or none does, depending on whether the state still
        // allows removal.
        if (_state.canRemoveOption()) {
            auto* remove = new PollIconButton(PollGlyph::MinusCircle, 22, row);
            remove->setObjectName(QStringLiteral("removeOption%1").arg(i));
            remove->setColor(t.error);
            connect(remove, &QAbstractButton::clicked, this, [this, i] { removeOption(i); });
            h->addWidget(remove);
        }
        _optionRows->addWidget(row);
        _optionInputs.append(input);
    }
    refresh();
}

void CreatePollPage::refresh() {
    _add->setVisible(_state.canAddOption());
    {
        // The blockers last only to the closing brace. Without them setChecked would emit toggled
        // and re-enter the switch handlers.
        const QSignalBlocker a(_anonymous);
        const QSignalBlocker b(_multiSelect);
        _anonymous->setChecked(_state.anonymous);
        _multiSelect->setChecked(_state.multiSelect);
    }
    for (int i = 0; i < _presetChips.size(); ++i) {
        _presetChips[i]->setChecked(_state.isPresetSelected(PollFormState::kPresetHours[i]));
    }
    // The custom chip's text comes from the state and may grow when a time is picked, so its size
    // hint is recomputed.
    _custom->setText(_state.customChipText(l10n().custom()));
    _custom->updateGeometry();
    // The create button and the spinner swap places for the duration of a send.
    _create->setVisible(!_sending);
    _createSpinner->setVisible(_sending);
}

void CreatePollPage::_addOption() {
    if (_state.addOption()) {
        rebuildOptions();
        // After the rebuild, the last row's input gets the focus.
        _optionInputs.last()->setFocus();
    }
}

void CreatePollPage::removeOption(int index) {
    if (_state.removeOption(index)) {
        rebuildOptions();
    }
}

void CreatePollPage::selectDuration(int hours) {
    _state.selectDuration(hours);
    refresh();
}

void CreatePollPage::setCustomCloseTime(const QDateTime& time) {
    _state.customCloseTime = time;
    refresh();
}

QCoro::Task<> CreatePollPage::_pickCustomTime() {
    QPointer<CreatePollPage> self(this);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(_nowMs());
    const QDate today = now.date();
    const AppLocalizations& l = l10n();
    const std::optional<QDate> day = co_await DatePickerDialog::show(
        this, {today.addDays(1), today, today.addDays(90), l.cancel(), l.confirm()});
    // Both a cancelled dialog and a destroyed page end the flow here, before any member is
    // touched.
    if (!self || !day) {
        co_return;
    }
    // Today offers only the minutes still to come, so a picked time never makes an expired poll.
    std::optional<QTime> earliest;
    if (*day == today) {
        const QTime next = now.time().addSecs(60);
        // Seconds are dropped, so at 14:05:40 the earliest choice is 14:06. If adding 60 s wraps
        // past midnight, for example 23:59:30 becoming 00:00:30, the result is less than now, so
        // 23:59 is used instead.
        earliest = next < now.time() ? QTime(23, 59) : QTime(next.hour(), next.minute());
    }
    // The time dialog opens at the current minute, with its seconds dropped.
    const QTime present(now.time().hour(), now.time().minute());
    const std::optional<QTime> time =
        co_await TimePickerDialog::show(this, {present, earliest, l.cancel(), l.confirm()});
    if (!self || !time) {
        co_return;
    }
    // The close time keeps the picked hour and minute, with the seconds set to zero.
    setCustomCloseTime(QDateTime(*day, QTime(time->hour(), time->minute(), 0)));
}

QCoro::Task<> CreatePollPage::_showImportDialog() {
    QPointer<CreatePollPage> self(this);
    QString initial;
    // A non-empty clipboard text, trimmed, prefills the import dialog; otherwise the dialog starts
    // empty.
    if (const QClipboard* clip = QGuiApplication::clipboard()) {
        const QString text = clip->text().trimmed();
        if (!text.isEmpty()) {
            initial = text;
        }
    }
    const std::optional<QString> text = co_await askPollImport(this, initial);
    if (!self || !text) {
        co_return;
    }
    importText(*text);
}

void CreatePollPage::importText(const QString& text) {
    const QString trimmed = text.trimmed();
    // Whitespace-only input is ignored without showing any message.
    if (trimmed.isEmpty()) {
        return;
    }
    const PollParseResult parsed = parsePoll(trimmed);
    if (!parsed.poll) {
        const QString why = parsed.errorText();
        // If the parser gives no reason for the failure, a generic message is shown instead.
        showError(this, why.isEmpty() ? l10n().pollImportParseFailed() : why);
        return;
    }
    // An empty return means the parsed poll was applied to the state. Any other text is the reason
    // it was refused, and in that case the form is left untouched.
    const QString refused = _state.applyParsedPoll(*parsed.poll);
    if (!refused.isEmpty()) {
        showError(this, refused);
        return;
    }
    {
        // The edits are filled from the state with their signals blocked, so the text-changed
        // handlers do not copy the text straight back.
        const QSignalBlocker a(_title);
        const QSignalBlocker b(_description);
        _title->setPlainText(_state.title);
        _description->setPlainText(_state.description);
    }
    // The import can change the number of options, so the rows are rebuilt. This also calls
    // refresh for the switches and chips.
    rebuildOptions();
    showInfo(this, l10n().importedSuccessfully());
}

QCoro::Task<> CreatePollPage::_submit() {
    // A second click while a send is pending does nothing.
    if (_sending) {
        co_return;
    }
    // The state validates the form against the group and the current clock. A missing poll with an
    // empty error shows nothing at all.
    const PollFormState::Submission s = _state.submission(_localGroupId, _nowMs());
    if (!s.poll) {
        if (!s.error.isEmpty()) {
            showError(this, s.error);
        }
        co_return;
    }
    QPointer<CreatePollPage> self(this);
    // This is set before the await, so a click during the send stops at the guard above.
    _sending = true;
    refresh();
    RespStatus reply;
    try {
        reply = co_await CoreApi::Net::sendPollChat(*s.poll);
    } catch (const std::exception& e) {
        reply.code = -1;
        reply.message = ServiceTexts::errorText(e);
    }
    // If the page was destroyed during the send, nothing more is touched.
    if (!self) {
        co_return;
    }
    _sending = false;
    refresh();
    if (!reply.ok()) {
        showError(this, pollFailureText(reply.code, reply.message));
        co_return;
    }
    // Its own route: another page may have been pushed above it while it waited.
    if (Navigator* nav = Navigator::of(this)) {
        nav->remove(this, true);
    }
}
