/*
 * Holds the settings rules that need no widget: version comparison, build-time and architecture
 * text, the choice of LAN addresses, and the tap counter that opens the debug page.
 */
#include "pages/settings/settings_rules.h"

#include <QTimeZone>

#include <algorithm>

namespace SettingsRules {

int compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    auto part = [](const QStringList& parts, int i) {
        bool ok = false;
        // Example: "1.10" against "1.9.1" compares 1 with 1, then 10 with 9, and answers 1. In
        // "2.0-rc" the second part "0-rc" is not a number, so it counts 0.
        const int value = i < parts.size() ? parts[i].toInt(&ok, 10) : 0;
        return ok ? value : 0;
    };
    for (int i = 0; i < 3; ++i) {
        const int x = part(left, i);
        const int y = part(right, i);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

QString formatBuildTime(const QString& stamp) {
    // The shape is checked before parsing, so text of any other form comes back unchanged.
    if (stamp.size() != 16 || stamp[8] != QLatin1Char('T') || stamp[15] != QLatin1Char('Z')) {
        return stamp;
    }
    const QDateTime utc = QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    if (!utc.isValid()) {
        return stamp;
    }
    // fromString reads the value as local time, so its date and time are rebuilt as UTC before
    // they are converted to the machine's zone.
    QDateTime asUtc(utc.date(), utc.time(), QTimeZone::utc());
    return asUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString archLabel(const QString& architecture) {
    // The 64-bit arm names are checked first because they also start with "arm" and would
    // otherwise get the plain "arm" label.
    if (architecture.contains(QLatin1String("arm64"), Qt::CaseInsensitive) ||
        architecture.contains(QLatin1String("aarch64"), Qt::CaseInsensitive)) {
        return QStringLiteral("arm64");
    }
    if (architecture == QLatin1String("x86_64") || architecture.contains(QLatin1String("x64"))) {
        return QStringLiteral("x86_64");
    }
    if (architecture.startsWith(QLatin1String("arm"), Qt::CaseInsensitive)) {
        return QStringLiteral("arm");
    }
    return architecture;
}

QStringList lanAddresses(const QList<Interface>& interfaces) {
    static const QStringList skipped = {
        QStringLiteral("rmnet"), QStringLiteral("ccmni"), QStringLiteral("pdp_ip"),
        QStringLiteral("usb"),   QStringLiteral("lo"),    QStringLiteral("rev_rmnet"),
        QStringLiteral("qmi"),   QStringLiteral("dummy"), QStringLiteral("ifb"),
        QStringLiteral("llw"),   QStringLiteral("awdl"),  QStringLiteral("utun"),
        QStringLiteral("bridge")};
    QStringList out;
    for (const Interface& i : interfaces) {
        // Names match by prefix, so "usb0" or "utun3" are skipped along with their stems.
        const bool skip = std::any_of(skipped.begin(), skipped.end(),
                                      [&](const QString& prefix) { return i.name.startsWith(prefix); });
        if (!skip) {
            out.append(i.addresses);
        }
    }
    // The sort is stable, so addresses of equal length keep the interfaces' order.
    std::stable_sort(out.begin(), out.end(),
                     [](const QString& x, const QString& y) { return x.size() < y.size(); });
    return out;
}

TapCounter::TapCounter(std::function<QDateTime()> clock) : _clock(std::move(clock)), _lastTapTime(_clock()) {}

TapCounter::Outcome TapCounter::tap(int* remaining) {
    const QDateTime now = _clock();
    // Whole seconds, truncated: 2.9 s keeps the run, 3 s starts a new one.
    if (_lastTapTime.msecsTo(now) / 1000 > 2) {
        _tapCount = 0;
    }
    _lastTapTime = now;
    ++_tapCount;
    // The count resets on opening, so an eighth quick tap begins a new run and does not open the
    // page again.
    if (_tapCount >= 7) {
        _tapCount = 0;
        return Outcome::Open;
    }
    if (_tapCount >= 4) {
        if (remaining != nullptr) {
            *remaining = 7 - _tapCount;
        }
        return Outcome::Hint;
    }
    return Outcome::Nothing;
}

}  // namespace SettingsRules
