#pragma once

#include <QWidget>

class Button;
class StyledLabel;

// The centred message a list shows instead of rows: empty, or failed with a retry action.
class StateView : public QWidget {
    Q_OBJECT

public:
    static StateView* empty(const QString& message, QWidget* parent = nullptr);
    static StateView* error(const QString& message, const QString& retryLabel, QWidget* parent = nullptr);

    QString message() const;
    void setMessage(const QString& message);

signals:
    void retry();

private:
    StateView(const QString& message, const QString& retryLabel, bool isError, QWidget* parent);

    StyledLabel* _message;
    Button* _retry = nullptr;
};
