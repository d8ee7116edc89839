#include "platform/color_scheme_source.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcColorScheme, "corvane.platform.colorscheme")

namespace {

constexpr char kNamespace[] = "org.freedesktop.appearance";
constexpr char kKey[] = "color-scheme";
// What SLOT() would make, spelled out: QtDBus matches the text as written, without blanks.
constexpr char kChangedSlot[] = "1onSettingChanged(QString,QString,QDBusVariant)";

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value) {
    for (int i = 0; i < 3; ++i) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
        } else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const auto arg = value.value<QDBusArgument>();
            if (arg.currentType() != QDBusArgument::VariantType) {
                break;
            }
            QDBusVariant inner;
            arg >> inner;
            value = inner.variant();
        } else {
            break;
        }
    }
    return value;
}

}  // namespace

ColorSchemeSource::ColorSchemeSource(QDBusConnection bus, QObject* parent)
    : QObject(parent), _bus(std::move(bus)) {}

bool ColorSchemeSource::readsDark(const QVariant& value) {
    const QVariant inner = unwrap(value);
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    return ok && scheme == 1;
}

void ColorSchemeSource::start() {
    if (_started || !_bus.isConnected()) {
        return;
    }
    _started = true;
    // The slot's signature names QDBusVariant: unless its meta type is known before connecting, the
    // connection is refused and live changes never arrive.
    qRegisterMetaType<QDBusVariant>();
    _bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                 QStringLiteral("SettingChanged"), this, kChangedSlot);
    QDBusMessage read =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("Read"));
    read << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            // No portal (or none with these settings): the light default stands.
            qCDebug(lcColorScheme) << "no colour scheme from the portal:" << w->error().name();
            return;
        }
        apply(readsDark(reply.arguments().constFirst()));
    });
}

void ColorSchemeSource::onSettingChanged(const QString& nameSpace, const QString& key,
                                         const QDBusVariant& value) {
    if (nameSpace == QLatin1String(kNamespace) && key == QLatin1String(kKey)) {
        apply(readsDark(value.variant()));
    }
}

void ColorSchemeSource::apply(bool dark) {
    if (dark == _dark) {
        return;
    }
    _dark = dark;
    emit prefersDarkChanged(dark);
}
