#include "platform/termination_signal.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

constexpr std::array<int, 2> kSignals{SIGTERM, SIGINT};

// The write end belongs to the signal handler, which may run on any thread at any moment: only an
// async-signal-safe write happens there.
std::atomic<int> handlerFd{-1};
int readFd = -1;

void onSignal(int signalNumber) {
    const int saved = errno;
    const int fd = handlerFd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent) {
    if (handlerFd.load() >= 0) {
        return;  // one owner per process
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        return;
    }
    readFd = fds[0];
    handlerFd.store(fds[1]);
    _notifier = new QSocketNotifier(readFd, QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &TerminationSignal::readPending);
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // Once: the handler resets itself, so a second signal takes the default action and ends a hung close.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signalNumber : kSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    _installed = true;
}

TerminationSignal::~TerminationSignal() {
    if (!_installed) {
        return;
    }
    for (const int signalNumber : kSignals) {
        std::signal(signalNumber, SIG_DFL);
    }
    const int fd = handlerFd.exchange(-1);
    delete _notifier;
    ::close(fd);
    ::close(readFd);
    readFd = -1;
}

void TerminationSignal::readPending() {
    unsigned char byte = 0;
    while (::read(readFd, &byte, 1) == 1) {
        Q_EMIT requested(byte);
    }
}

void TerminationSignal::closeOnRequest(QWidget* window) {
    connect(this, &TerminationSignal::requested, window, [target = QPointer<QWidget>(window)] {
        if (target) {
            target->close();
        }
        QCoreApplication::quit();
    });
}
