#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The widget-free rules of the settings screens.
namespace SettingsRules {

// Below 0 when `a` is older than `b`, 0 when equal, above 0 when newer. Versions are dot-separated;
// the first three parts count, a missing part or one that is not a decimal number counts 0.
int compareVersions(const QString& a, const QString& b);

// The build time "yyyyMMddTHHmmssZ" (UTC) as local "yyyy-MM-dd HH:mm"; the text itself when it does
// not read as one.
QString formatBuildTime(const QString& stamp);

// The processor as people name it, from Qt's architecture text ("x86_64", "arm64", ...).
QString archLabel(const QString& architecture);

// One network interface with its IPv4 addresses (loopback and link-local already left out).
struct Interface {
    QString name;
    QStringList addresses;
};
// The addresses of the interfaces worth showing (mobile, tunnel, bridge and loopback names skipped),
// shortest text first, the platform's order among equals.
QStringList lanAddresses(const QList<Interface>& interfaces);

// Counts quick taps on the version text: a run of seven, each less than 3 whole seconds after the
// last, opens the debug page. The clock is injected so tests need not wait.
class TapCounter {
public:
    enum class Outcome { Nothing, Hint, Open };
    explicit TapCounter(std::function<QDateTime()> clock = &QDateTime::currentDateTime);

    // What this tap does; for a hint, `remaining` taps are still needed (3, 2 or 1).
    Outcome tap(int* remaining = nullptr);
    int count() const { return _tapCount; }

private:
    std::function<QDateTime()> _clock;
    int _tapCount = 0;
    QDateTime _lastTapTime;
};

}  // namespace SettingsRules
