/*
 * Gathers the data for the debug page from a Sources bundle of reader functions.
 * Sources::defaults() wires these to the core API, Qt and the platform. load() calls each reader
 * inside guarded(), so a reader that throws is logged and its fields keep their initial values.
 * statusText() turns the numeric connection state into a word.
 */
#include "pages/settings/debug_info.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QStandardPaths>

#include "common/global.h"
#include "libso/core_api_misc.h"
#include "libso/core_api_system.h"
#include "pages/settings/settings_rules.h"

Q_LOGGING_CATEGORY(lcDebugInfo, "corvane.settings.debug")

namespace {

// Catches a std::exception with its message, and any other thrown value without one, so that no
// read aborts load().
template <typename F>
void guarded(const char* what, F&& read) {
    try {
        read();
    } catch (const std::exception& e) {
        qCWarning(lcDebugInfo) << "debug read failed:" << what << e.what();
    } catch (...) {
        qCWarning(lcDebugInfo) << "debug read failed:" << what;
    }
}

// For every interface, keeps only its IPv4 addresses that are neither loopback nor link-local.
// Interfaces left with no addresses are still passed on to SettingsRules::lanAddresses, which
// produces the final list.
QStringList machineLanAddresses() {
    QList<SettingsRules::Interface> interfaces;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        SettingsRules::Interface entry{iface.name(), {}};
        for (const QNetworkAddressEntry& a : iface.addressEntries()) {
            const QHostAddress ip = a.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback() && !ip.isLinkLocal()) {
                entry.addresses.append(ip.toString());
            }
        }
        interfaces.append(entry);
    }
    return SettingsRules::lanAddresses(interfaces);
}

}  // namespace

// For example, 2 gives "Connected", while -1 or 5 give "Unknown".
QString DebugInfo::statusText(qint64 code) {
    switch (code) {
        case 0:
            return QStringLiteral("Ready");
        case 1:
            return QStringLiteral("Connecting");
        case 2:
            return QStringLiteral("Connected");
        case 3:
            return QStringLiteral("Failed");
        case 4:
            return QStringLiteral("Closed");
        default:
            return QStringLiteral("Unknown");
    }
}

DebugInfo::Sources DebugInfo::Sources::defaults() {
    Sources s;
    // A refused reply gives nullopt, so load() leaves the status at 0. An accepted reply that
    // carries no data gives 0 as well.
    s.connectionStatus = []() -> std::optional<qint64> {
        const auto reply = CoreApi::Ws::getConnectionStatus();
        return reply.ok() ? std::optional<qint64>(reply.data.value_or(0)) : std::nullopt;
    };
    // The host and fingerprint come from the "host" and "cert_fp" keys. A missing key yields an
    // empty string, and the page hides empty values.
    s.nodeInfo = []() -> std::optional<std::pair<QString, QString>> {
        const auto reply = CoreApi::Ws::getConnectedNodeInfo();
        if (!reply.ok() || !reply.data) {
            return std::nullopt;
        }
        return std::pair{reply.data->value(QLatin1String("host")).toString(),
                         reply.data->value(QLatin1String("cert_fp")).toString()};
    };
    s.userId = [] { return Global::currentUserId; };
    // Passes on the reply's data as it is, and load() treats an absent object as empty.
    s.debugRoutes = []() -> std::optional<QJsonObject> { return CoreApi::System::debugRoutes().data; };
    // Paths that come back empty are skipped, so a platform without, for example, a download
    // location simply has no row for it. The support folder prefers Global::supportDir over the
    // standard location.
    s.directories = [] {
        QList<std::pair<QString, QString>> out;
        auto add = [&](const QString& label, const QString& path) {
            if (!path.isEmpty()) {
                out.append({label, path});
            }
        };
        add(QStringLiteral("Application Support"),
            !Global::supportDir.isEmpty()
                ? Global::supportDir
                : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        add(QStringLiteral("Application Documents"),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        add(QStringLiteral("Application Cache"),
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
        add(QStringLiteral("Temporary"), QStandardPaths::writableLocation(QStandardPaths::TempLocation));
        add(QStringLiteral("Downloads"), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
        return out;
    };
    // The package name and build number are fixed strings; only the name and version come from
    // QCoreApplication.
    s.packageInfo = []() -> std::optional<PackageInfo> {
        return PackageInfo{QCoreApplication::applicationName(), QStringLiteral("corvane"),
                           QCoreApplication::applicationVersion(), QStringLiteral("1")};
    };
    s.lanAddresses = &machineLanAddresses;
    return s;
}

// Each piece is read separately. For example, a throwing debugRoutes() leaves the address at
// "N/A", the password empty and the route list empty, while the folders and addresses are still
// read.
DebugInfo DebugInfo::load(const Sources& sources) {
    DebugInfo info;
    guarded("connection status", [&] {
        if (const auto code = sources.connectionStatus()) {
            info.connectionStatus = *code;
        }
    });
    guarded("node", [&] {
        if (const auto node = sources.nodeInfo()) {
            info.nodeHost = node->first;
            info.certFingerprint = node->second;
        }
    });
    guarded("user", [&] { info.userId = sources.userId(); });
    guarded("debug routes", [&] {
        // With no object, the address falls back to "N/A". Routes missing "name" or "url" are
        // still listed, with empty strings in those places.
        const QJsonObject data = sources.debugRoutes().value_or(QJsonObject());
        const QString address = data.value(QLatin1String("address")).toString();
        info.debugServerAddress = address.isEmpty() ? QStringLiteral("N/A") : address;
        info.debugServerPassword = data.value(QLatin1String("password")).toString();
        for (const QJsonValue& r : data.value(QLatin1String("routes")).toArray()) {
            const QJsonObject route = r.toObject();
            info.routes.append({route.value(QLatin1String("name")).toString(),
                                route.value(QLatin1String("url")).toString()});
        }
    });
    guarded("directories", [&] { info.directories = sources.directories(); });
    guarded("package", [&] { info.packageInfo = sources.packageInfo(); });
    guarded("addresses", [&] { info.lanAddresses = sources.lanAddresses(); });
    return info;
}
