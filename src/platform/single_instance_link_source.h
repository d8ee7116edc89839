#pragma once

#include <QLocalServer>
#include <QStringList>

#include "platform/deep_link_source.h"

// Deep links on the desktop: the launch link comes from the command line, later links from a second
// launch, which hands its link to the running instance over a local socket in a per-user private
// directory and exits.
class SingleInstanceLinkSource : public DeepLinkSource {
    Q_OBJECT

public:
    // Links longer than this are not links we could open; they are dropped whole.
    static constexpr qsizetype kMaxLinkBytes = 8192;
    // The shared items a later launch forwards (50 texts of 64 KiB, encoded) fit in this.
    static constexpr qsizetype kMaxShareBytes = 5 * 1024 * 1024;

    SingleInstanceLinkSource(QString serverPath, QString initialLink, QObject* parent = nullptr);

    // The socket path of this user's running instance; empty when no folder only this user can enter
    // is available (links from later launches are then not forwarded).
    static QString defaultServerPath();
    // The folder for the socket: the runtime directory when set and private, otherwise a per-user
    // folder in tempDir made 0700; empty when what is there is not ours, not private or a link.
    static QString privateDirectoryIn(const QString& runtimeDir, const QString& tempDir);
    // The first argument that is a "corvane:" link, or the empty text.
    static QString linkFromArguments(const QStringList& arguments);
    // True when a running instance took the link (possibly empty: it is then only woken).
    // `shareArguments` are the launch's arguments when they name items to share, else empty.
    static bool forwardToRunningInstance(const QString& serverPath, const QString& link,
                                         const QStringList& shareArguments = {});

    // Starts accepting links from later launches; false when the path cannot be served.
    bool listen();
    QString initialLink() const override { return _initialLink; }

Q_SIGNALS:
    // A later launch's arguments that name items to share (the program name first).
    void shareArgumentsReceived(const QStringList& arguments);

private:
    void accept();
    void deliver(const QByteArray& buffer);

    QString _serverPath;
    QString _initialLink;
    QLocalServer _server;
};
