#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

// Whether the desktop prefers a dark appearance, from the desktop portal's settings
// ("org.freedesktop.appearance" / "color-scheme": 1 prefers dark, 2 prefers light, 0 no preference).
// It follows later changes through the portal's SettingChanged signal. Without a portal, or with an
// answer it cannot read, it reports light.
class ColorSchemeSource : public QObject {
    Q_OBJECT

public:
    explicit ColorSchemeSource(QDBusConnection bus = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);

    // Asks the portal once and listens for changes; the first answer arrives later, as a signal.
    void start();
    bool prefersDark() const { return _dark; }

    // The portal's value of "color-scheme" read as a preference; anything but 1 is light.
    static bool readsDark(const QVariant& value);

    static constexpr char kService[] = "org.freedesktop.portal.Desktop";
    static constexpr char kPath[] = "/org/freedesktop/portal/desktop";
    static constexpr char kInterface[] = "org.freedesktop.portal.Settings";

signals:
    void prefersDarkChanged(bool dark);

private slots:
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void apply(bool dark);

    QDBusConnection _bus;
    bool _dark = false;
    bool _started = false;
};
