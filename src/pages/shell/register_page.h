#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Button;
class FilledTextField;
class QLabel;
class QWidget;
class Spinner;
class StyledLabel;

// The first-run screen: creates an account from a nickname. The core library makes the keys and the
// identity; the identity is stored in the secure key store before the home screen opens, so a failure
// on the way leaves nothing half-registered.
class RegisterPage : public QWidget {
    Q_OBJECT

public:
    explicit RegisterPage(QWidget* parent = nullptr);

    bool isLoading() const { return _isLoading; }
    std::optional<QString> errorText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> _handleRegister();
    void refresh();

    bool _isLoading = false;
    // Composes the error shown, or none; composed at every refresh, so that the catalogue's part of it
    // follows a change of language while the core's part stays as it came.
    std::function<QString()> _errorText;

    FilledTextField* _nicknameController;
    QWidget* _errorBox;
    StyledLabel* _errorLabel;
    Button* _submit;
    Spinner* _submitSpinner;
};
