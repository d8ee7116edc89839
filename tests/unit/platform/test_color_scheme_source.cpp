#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "platform/color_scheme_source.h"

// A desktop portal's settings interface that answers "color-scheme" from a value the test sets, and
// announces changes as the real one does.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint scheme = 0;
    bool nestTwice = true;  // older portals wrap the value in a second variant
    int reads = 0;

    void change(uint value) {
        scheme = value;
        emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                            QDBusVariant(QVariant::fromValue(value)));
    }
    void announceOther() {
        emit SettingChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
                            QDBusVariant(QVariant::fromValue(1u)));
    }

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        ++reads;
        if (nameSpace != QLatin1String("org.freedesktop.appearance") ||
            key != QLatin1String("color-scheme")) {
            return QDBusVariant(QVariant());
        }
        const QVariant inner = QVariant::fromValue(scheme);
        return nestTwice ? QDBusVariant(QVariant::fromValue(QDBusVariant(inner))) : QDBusVariant(inner);
    }

signals:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);
};

namespace {

// A bus daemon of this test's own, so no other program's portal answers and no other test's name
// gets in the way; stopped at the end. Its configuration names no folder of services: the session
// configuration would start an installed desktop portal for the first call to its name, and that
// portal would answer in the fake's place and mount its document folder in the runtime folder.
class PrivateBus {
public:
    PrivateBus() {
        QFile config(_config.filePath(QStringLiteral("bus.conf")));
        if (!_config.isValid() || !config.open(QIODevice::WriteOnly)) {
            return;
        }
        config.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        config.close();
        _daemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (!_daemon.waitForStarted(5000) || !_daemon.waitForReadyRead(5000)) {
            return;
        }
        address = QString::fromUtf8(_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        _daemon.kill();
        _daemon.waitForFinished(5000);
    }
    QString address;

private:
    QTemporaryDir _config;
    QProcess _daemon;
};

class ColorSchemeSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus = std::make_unique<PrivateBus>();
        if (bus->address.isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is not available";
        }
        serverBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus->address, QStringLiteral("fake-portal")));
        clientBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus->address, QStringLiteral("portal-client")));
        ASSERT_TRUE(serverBus->isConnected() && clientBus->isConnected());
    }
    void TearDown() override {
        source.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        portal.reset();
        bus.reset();
    }
    void runPortal(uint scheme) {
        portal = std::make_unique<FakePortalSettings>();
        portal->scheme = scheme;
        ASSERT_TRUE(
            serverBus->registerObject(QString::fromLatin1(ColorSchemeSource::kPath), portal.get(),
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(serverBus->registerService(QString::fromLatin1(ColorSchemeSource::kService)));
    }
    void startSource() {
        source = std::make_unique<ColorSchemeSource>(*clientBus);
        source->start();
    }

    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<QDBusConnection> serverBus, clientBus;
    std::unique_ptr<FakePortalSettings> portal;
    std::unique_ptr<ColorSchemeSource> source;
};

}  // namespace

TEST_F(ColorSchemeSourceTest, ReadsThePortalsPreferenceAtStart) {
    struct Case {
        const char* name;
        uint scheme;
        bool nestTwice;
        bool dark;
    };
    const Case cases[] = {
        {"prefers dark, doubly wrapped", 1, true, true},
        {"prefers dark, singly wrapped", 1, false, true},
        {"prefers light", 2, true, false},
        {"no preference", 0, true, false},
        {"a value it does not know", 7, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runPortal(c.scheme);
        portal->nestTwice = c.nestTwice;
        startSource();
        ASSERT_TRUE(QTest::qWaitFor([&] { return portal->reads == 1; }, 5000));
        // The reply follows the read; either way it settles within the guard.
        QTest::qWait(50);
        if (c.dark) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return source->prefersDark(); }, 5000));
        }
        EXPECT_EQ(source->prefersDark(), c.dark);
        source.reset();
        serverBus->unregisterService(QString::fromLatin1(ColorSchemeSource::kService));
        serverBus->unregisterObject(QString::fromLatin1(ColorSchemeSource::kPath));
        portal.reset();
    }
}

TEST_F(ColorSchemeSourceTest, FollowsChangesOfTheAppearanceKeyOnly) {
    runPortal(2);
    startSource();
    ASSERT_TRUE(QTest::qWaitFor([&] { return portal->reads == 1; }, 5000));
    QSignalSpy changes(source.get(), &ColorSchemeSource::prefersDarkChanged);
    portal->change(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() == 1; }, 5000));
    EXPECT_TRUE(source->prefersDark());
    // Another namespace's key of the same name is not the portal's appearance.
    portal->announceOther();
    portal->change(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() == 2; }, 5000));
    EXPECT_FALSE(source->prefersDark());
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(ColorSchemeSourceTest, WithoutAPortalItStaysLight) {
    startSource();
    QSignalSpy changes(source.get(), &ColorSchemeSource::prefersDarkChanged);
    // The read fails with "no such name" quickly; nothing changes.
    QTest::qWait(200);
    EXPECT_FALSE(source->prefersDark());
    EXPECT_TRUE(changes.isEmpty());
    // Nothing answered in the portal's place: an installed portal is not started on this bus.
    EXPECT_FALSE(
        clientBus->interface()->isServiceRegistered(QString::fromLatin1(ColorSchemeSource::kService)));
}

#include "test_color_scheme_source.moc"
