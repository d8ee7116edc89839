#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "l10n/app_localizations_constants.h"

class StyledLabel;

// The first screen: runs the start-up sequence behind the logo and a status line, then hands over to
// registration (no stored identity) or the home screen, or stays under the forced-upgrade dialog.
// A failure shows a blocking dialog whose Retry runs the whole sequence again.
class SplashPage : public QWidget {
    Q_OBJECT

public:
    explicit SplashPage(QWidget* parent = nullptr);

    QString statusText() const;

    // The application's first route: the navigator the shell's screens replace each other in, with
    // the splash screen as its first page.
    static QWidget* firstRoute(QWidget* parent);

    // Forgets which launch services were started, so a test can start a fresh process's sequence.
    static void resetStartedServicesForTest();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> startUp();
    QCoro::Task<> _showInitError(QString title, QString message);
    // The step's message is kept, not its text, so that the line follows a change of language.
    void setStatus(AppLocalizationConstant message);
    void refresh();

    AppLocalizationConstant _statusMessage = nullptr;
    StyledLabel* _status;
    bool _started = false;
};
