#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "libso/kv_accessors.h"

class AppBar;
class QLabel;
class SettingsRow;
class SwitchRow;

// The general display settings: the theme mode (follow the system, light, dark), link previews in
// chats, and the three-column layout of wide windows. Every value is read from the stores at each
// refresh; a choice applies at once, and a write the core refuses is reported and shown undone.
class AppearancePage : public QWidget {
    Q_OBJECT

public:
    explicit AppearancePage(QWidget* parent = nullptr);

    void refresh();
    QCoro::Task<> chooseTheme(ThemeMode mode);
    QCoro::Task<> setLinkPreview(bool on);
    QCoro::Task<> setThreeColumns(bool on);

protected:
    void changeEvent(QEvent* event) override;

private:
    AppBar* _appBar = nullptr;
    QList<std::pair<QWidget*, std::function<QString()>>> _sections;
    QList<std::pair<SettingsRow*, ThemeMode>> _themeRows;
    QLabel* _tip = nullptr;
    SwitchRow* _linkPreview = nullptr;
    SwitchRow* _threeColumns = nullptr;
};
