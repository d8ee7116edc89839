#pragma once

#include <QList>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

#include "pages/chat/action_icons.h"

// The input bar's burn-after-reading control: an outlined flame while off, a filled deep-orange flame
// with the seconds under it while on. A tap opens a sheet of the six times; picking one reports it
// (again when it is the current one) and closes the sheet; dismissing it reports nothing. The button
// stores nothing: its host keeps the value and passes it back.
class BurnModeButton : public ActionButton {
    Q_OBJECT

public:
    struct Choice {
        QString label;
        int seconds;
    };
    using OnChanged = std::function<void(int seconds)>;

    explicit BurnModeButton(OnChanged onChanged, QWidget* parent = nullptr);

    void setTtlSeconds(int seconds);
    int ttlSeconds() const { return _ttlSeconds; }
    bool isOn() const { return _ttlSeconds >= 1; }

    // The offered times, in order, with their labels in the current language.
    static QList<Choice> choices();
    // The line under the flame: the seconds and "s" while on, nothing while off.
    static QString captionFor(int seconds);
    // The sheet's content: the header, a divider and one tile per time (object names "burnChoice<s>"),
    // the current time marked; `pick` runs with the seconds of a tapped tile.
    static QWidget* buildSheet(int ttlSeconds, std::function<void(int)> pick);

    QCoro::Task<> openSheet();

private:
    OnChanged _onChanged;
    int _ttlSeconds = 0;
};
