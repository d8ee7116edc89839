#pragma once

#include <QProcess>
#include <chrono>

#include <qcoro/qcorotask.h>

// Waits on a QProcess by its signals. QCoro's own process wrapper lives in its prebuilt library, and a
// coroutine that library starts cannot be awaited by code another compiler built (the two place the
// promise at different offsets of the frame); the library comes built by the distribution's GCC, the
// client by Clang, so the client awaits only coroutines it compiled itself.
namespace ProcessAwaits {

// Starts the process and resumes once it runs or has failed to start. True when it started (it may
// already have finished by then).
QCoro::Task<bool> start(QProcess& process, QIODevice::OpenMode mode);

// Resumes once the process has finished, or after timeout (negative: no limit). True when it finished.
QCoro::Task<bool> finished(QProcess& process,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));

}  // namespace ProcessAwaits
