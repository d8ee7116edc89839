#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "platform/desktop_file_opener.h"

namespace {

// A stand-in for xdg-open: writes its arguments, one a line, beside itself and exits with `code`, as
// xdg-open does (0 when an application took the file, 3 or 4 when none could).
QString writeOpener(const QTemporaryDir& dir, int code) {
    const QString path = dir.filePath(QStringLiteral("opener-%1").arg(code));
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.args\"; done\nexit " +
                 QByteArray::number(code) + "\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString readArgs(const QString& opener) {
    QFile f(opener + QStringLiteral(".args"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(DesktopFileOpener, TheOpenersExitStatusTellsWhetherTheFileWasTaken) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a report; $(echo x).pdf"));
    struct Case {
        int code;
        bool taken;
    } cases[] = {{0, true}, {3, false}, {4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const QString opener = writeOpener(dir, c.code);
        DesktopFileOpener desktop(opener);
        EXPECT_EQ(QCoro::waitFor(desktop.open(path)), c.taken);
        // One argument, as it is: no shell reads it.
        EXPECT_EQ(readArgs(opener), path + QLatin1Char('\n'));
    }
    DesktopFileOpener missing(dir.filePath(QStringLiteral("no-such-opener")));
    EXPECT_FALSE(QCoro::waitFor(missing.open(path)));
}

}  // namespace
