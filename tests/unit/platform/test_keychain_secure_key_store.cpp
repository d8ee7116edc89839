/*
 * Runs the keychain-backed key store against a real Secret Service on the session bus. A keyring
 * daemon is started with its data and runtime folders in temporary directories. The test waits
 * until the secrets service name appears on the bus, then reads, writes, overwrites and removes
 * one entry through the store. It skips when no session bus is reachable, and the daemon is
 * stopped when the helper goes out of scope at the end of the test.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>

#include "await_task.h"
#include "platform/keychain_secure_key_store.h"

using testing_support::await;
using testing_support::spinUntil;

namespace {

// A throw-away gnome-keyring on the private session bus that the test run starts; its keyrings live
// in a temporary directory so the user's own are never touched.
class KeyringDaemon {
public:
    bool start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both XDG variables point into the temporary directories, so every keyring file the
        // daemon writes disappears with them.
        env.insert(QStringLiteral("XDG_DATA_HOME"), _data.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _runtime.path());
        _process.setProcessEnvironment(env);
        _process.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                        QStringLiteral("--components=secrets")});
        if (!_process.waitForStarted(10000)) {
            return false;
        }
        // With --unlock the daemon reads its unlock password from standard input, and closing the
        // write channel ends that input.
        _process.write("test-password");
        _process.closeWriteChannel();
        auto* bus = QDBusConnection::sessionBus().interface();
        // The daemon counts as ready only once it owns the secrets service name on the session
        // bus, and the result of spinUntil becomes the answer of start.
        return spinUntil(
            [&] { return bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); });
    }
    ~KeyringDaemon() {
        // The daemon is asked to stop first. It is killed only if it has not exited within five
        // seconds.
        _process.terminate();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir _data;
    QTemporaryDir _runtime;
    QProcess _process;
};

}  // namespace

TEST(KeychainSecureKeyStore, RoundTripThroughTheSecretService) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
        !QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus";
    }
    KeyringDaemon daemon;
    ASSERT_TRUE(daemon.start()) << "gnome-keyring-daemon did not come up";

    KeychainSecureKeyStore store(QStringLiteral("CorvaneTest"));
    const QString key = QStringLiteral("orlimo_identity");
    const QString identity = QStringLiteral("{\"identity\":\"ключ 🔑\"}");
    // An absent key reads as nullopt, not as an empty string. The identity holds Cyrillic letters
    // and an emoji, so the round trip shows the full text comes back.
    EXPECT_EQ(await(store.read(key)), std::nullopt);
    await(store.write(key, identity));
    EXPECT_EQ(await(store.read(key)), identity);
    // Writing to an existing key replaces its value rather than failing or adding a second entry.
    await(store.write(key, QStringLiteral("replaced")));
    EXPECT_EQ(await(store.read(key)), QStringLiteral("replaced"));
    await(store.remove(key));
    EXPECT_EQ(await(store.read(key)), std::nullopt);
}
