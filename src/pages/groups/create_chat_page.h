#pragma once

#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class Button;
class ContactSelectorWidget;
class FilledTextField;
class IconButton;
class QPlainTextEdit;
class Spinner;

// Creates a group: a name (required), an optional description and the friends to invite, picked in
// the embedded contact selector. On success the new group's chat takes this page's place; a refusal
// keeps the input and the selection and shows the reply's message. One creation at a time.
class CreateChatPage : public QWidget {
    Q_OBJECT

public:
    // Weighted budgets: a code unit above U+00FF counts 3.
    static constexpr int kNameBudget = 48;
    static constexpr int kDescriptionBudget = 768;

    explicit CreateChatPage(QStringList initialMemberIds, QWidget* parent = nullptr);

    FilledTextField* nameField() const { return _name; }
    QPlainTextEdit* descriptionField() const { return _description; }
    ContactSelectorWidget* selector() const { return _selector; }
    const QStringList& selectedIds() const { return _selectedIds; }
    bool creating() const { return _creating; }

    QCoro::Task<> _createChat();

private:
    void refresh();

    QStringList _selectedIds;
    bool _creating = false;
    Button* _create;
    Spinner* _spinner;
    FilledTextField* _name;
    QPlainTextEdit* _description;
    IconButton* _clearDescription;
    ContactSelectorWidget* _selector;
};
