#pragma once

#include <qcoro/qcorotask.h>

// Starts work whose outcome nobody waits for. Whatever it throws is logged here and goes no further,
// so nothing reaches the event loop.
void runDetached(QCoro::Task<void> task, const char* what);
