#include "platform/process_awaits.h"

#include <coroutine>

#include <qcoro/qcorosignal.h>

namespace ProcessAwaits {

namespace {

// Resumes on `started` or `errorOccurred`, whichever comes first. `started` is a private signal, which
// QCoro's signal awaiter cannot take (its slot binds the private tag, passed as null, by reference).
class StartedOrFailed {
public:
    explicit StartedOrFailed(QProcess& process) : _process(process) {}

    bool await_ready() const noexcept { return _process.state() != QProcess::Starting; }

    void await_suspend(std::coroutine_handle<> waiting) {
        auto resume = [this, waiting] {
            QObject::disconnect(_started);
            QObject::disconnect(_failed);
            waiting.resume();
        };
        _started = QObject::connect(&_process, &QProcess::started, &_process, resume);
        _failed = QObject::connect(&_process, &QProcess::errorOccurred, &_process, resume);
    }

    void await_resume() const noexcept {}

private:
    QProcess& _process;
    QMetaObject::Connection _started;
    QMetaObject::Connection _failed;
};

}  // namespace

QCoro::Task<bool> start(QProcess& process, QIODevice::OpenMode mode) {
    process.start(mode);
    co_await StartedOrFailed(process);
    co_return process.state() == QProcess::Running || process.error() != QProcess::FailedToStart;
}

QCoro::Task<bool> finished(QProcess& process, std::chrono::milliseconds timeout) {
    if (process.state() == QProcess::NotRunning) {
        co_return true;
    }
    const auto done = co_await qCoro(&process, &QProcess::finished, timeout);
    co_return done.has_value();
}

}  // namespace ProcessAwaits
