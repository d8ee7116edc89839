#pragma once

#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

// Local system notifications. A notification posted with the identifier of an earlier one replaces it,
// so each chat keeps at most one notification on screen.
class Notifier {
public:
    virtual ~Notifier() = default;

    // Posts one notification; true when the system accepted it. Title and body are plain text.
    virtual QCoro::Task<bool> show(quint32 identifier, QString title, QString body, QString payload) = 0;
    // Takes away every notification this client posted that is still on screen.
    virtual QCoro::Task<void> closeAll() { co_return; }

    static Notifier& instance();
    static void setInstance(std::unique_ptr<Notifier> notifier);
};
