#pragma once

#include <QString>
#include <stdexcept>

// Raised when a record cannot be read from the JSON that crossed the bridge. The message names the
// record and the key, never the value: values may be message text or identities.
class RecordError : public std::runtime_error {
public:
    RecordError(const QString& record, const QString& key, const QString& problem);

    const QString& record() const { return _record; }
    const QString& key() const { return _key; }

private:
    QString _record;
    QString _key;
};
