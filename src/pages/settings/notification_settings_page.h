#pragma once

#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

#include "libso/resp_data.h"

class AppBar;
class SwitchRow;

// The eight notification switches of the account store. The master switch greys the five message
// rows that depend on it without changing their stored values; the two call rows never depend on it.
// A write the core refuses is reported and the switch goes back to the stored value.
class NotificationSettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit NotificationSettingsPage(QWidget* parent = nullptr);

    void refresh();
    // The row of a flag, in the order of the store's keys (0 is the master switch).
    SwitchRow* row(int index) const { return _switches.value(index).row; }

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Switch {
        SwitchRow* row = nullptr;
        std::function<bool()> read;
        std::function<QCoro::Task<RespStatus>(bool)> write;
        std::function<std::pair<QString, QString>()> texts;
        bool dependsOnMaster = false;
        bool value = true;
    };
    QCoro::Task<> change(int index, bool on);
    void applyMaster();

    AppBar* _appBar = nullptr;
    QList<std::pair<QWidget*, std::function<QString()>>> _sections;
    QList<Switch> _switches;
};
