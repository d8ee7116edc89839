/*
 * Builds the exception message from record, key and problem. ("User", "user_id", "must be text")
 * gives User: "user_id" must be text, and an empty key drops the quoted part.
 */
#include "models/record_error.h"

namespace {
std::string describe(const QString& record, const QString& key, const QString& problem) {
    QString text = record;
    if (!key.isEmpty()) {
        text += QStringLiteral(": \"") + key + QLatin1Char('"');
    }
    text += QLatin1Char(' ') + problem;
    return text.toStdString();
}
}  // namespace

RecordError::RecordError(const QString& record, const QString& key, const QString& problem)
    : std::runtime_error(describe(record, key, problem)), _record(record), _key(key) {}
