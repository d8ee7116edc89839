#pragma once

#include <QString>

// The core library's connection to its servers as the status chip shows it.
class ConnectionStatusState {
public:
    enum class Look { Ready, Connecting, Connected, Failed, Closed, Unknown };

    int status() const { return _status; }
    QString errorText() const { return _errorText; }
    QString node() const { return _node; }

    void setStatus(int status) { _status = status; }
    // Applies a wsConnectStatus payload (JSON object text). False, and nothing changed, when it is not
    // an object or its "status" is present but not an integer. A missing node keeps the last one.
    bool applyEvent(const QString& payload);

    Look look() const { return lookOf(_status); }
    static Look lookOf(int status);
    // The fixed English label of a look.
    static QString label(Look look);
    // The label, the error part, and the node on a second line when known.
    QString tooltip() const;

private:
    int _status = 0;
    QString _errorText;
    QString _node;
};
