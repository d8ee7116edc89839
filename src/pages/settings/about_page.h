#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>

#include "pages/settings/settings_rules.h"

class AppBar;
class QLabel;
class QVBoxLayout;

// What the installed application is: logo, name and version, the client's and the core library's
// build, the encryption note, the contact address, the site's links and the year. Seven quick taps on
// the version open the debug page.
class AboutPage : public QWidget {
    Q_OBJECT

public:
    explicit AboutPage(QWidget* parent = nullptr);

    // The clock of the tap counter; tests set their own before building the page.
    static inline std::function<QDateTime()> clock;

    static constexpr char kContactAddress[] = "support@corvane.app";
    static constexpr char kSite[] = "https://corvane.app/";
    // When this client was built, "yyyyMMddTHHmmssZ" in UTC.
    static QString buildStamp();

    void _onVersionTap();
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuildCards();

    SettingsRules::TapCounter _taps;
    AppBar* _appBar = nullptr;
    QLabel* _version = nullptr;
    QWidget* _cards = nullptr;
    QVBoxLayout* _cardColumn = nullptr;
};
