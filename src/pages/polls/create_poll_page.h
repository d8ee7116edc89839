#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QWidget>
#include <functional>

#include "pages/polls/poll_form_state.h"

class Button;
class Chip;
class FilledTextField;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class Spinner;
class ToggleSwitch;
class PollIconButton;

// The form in which a group member writes a poll and sends it into the group: a question, an optional
// description, 2 to 24 lettered options (an import may bring up to 32), anonymous and multi-select
// switches and a closing time from presets or a picked date and time. A poll can be imported from
// plain text. One send at a time; after a successful send the page pops with true.
class CreatePollPage : public QWidget {
    Q_OBJECT

public:
    explicit CreatePollPage(QString localGroupId, QWidget* parent = nullptr);

    const QString& localGroupId() const { return _localGroupId; }
    const PollFormState& state() const { return _state; }
    bool isSending() const { return _sending; }
    // The clock the close time is counted from (tests set a fixed one).
    void setClock(std::function<qint64()> nowMs) { _nowMs = std::move(nowMs); }

    void _addOption();
    void removeOption(int index);
    void selectDuration(int hours);
    void setCustomCloseTime(const QDateTime& time);
    QCoro::Task<> _pickCustomTime();
    QCoro::Task<> _showImportDialog();
    // The confirmed import text: parsed and applied, or its error shown.
    void importText(const QString& text);
    QCoro::Task<> _submit();

    // The form's input widgets (tests type into them).
    QPlainTextEdit* titleInput() const { return _title; }
    QPlainTextEdit* descriptionInput() const { return _description; }
    FilledTextField* optionInput(int index) const { return _optionInputs.value(index); }
    QWidget* addButton() const;

private:
    void rebuildOptions();
    void refresh();

    QString _localGroupId;
    PollFormState _state;
    std::function<qint64()> _nowMs;
    bool _sending = false;

    QPlainTextEdit* _title;
    QPlainTextEdit* _description;
    QVBoxLayout* _optionRows;
    QList<FilledTextField*> _optionInputs;
    Button* _add;
    ToggleSwitch* _anonymous;
    ToggleSwitch* _multiSelect;
    QList<Chip*> _presetChips;
    Chip* _custom;
    Button* _create;
    Spinner* _createSpinner;
    PollIconButton* _import;
};
