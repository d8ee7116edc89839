#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Strict readers of plain JSON values, used as parsers of reply data and key-value reads. A value of
// the wrong type throws BridgeError; an integer with a fraction is the wrong type, and so is a whole
// number written with one (5.0) when the value was decoded by JsonText, as every reply is.
namespace JsonRead {

bool boolean(const QJsonValue& v);
qint64 integer(const QJsonValue& v);
double number(const QJsonValue& v);
QString text(const QJsonValue& v);
QJsonObject object(const QJsonValue& v);
QJsonArray array(const QJsonValue& v);
// The value as a whole number within [min, max]; nothing for another type, a fraction or a number out
// of range. Nothing is converted before the range is known, so no value is out of reach of the cast.
std::optional<qint64> wholeNumberIn(const QJsonValue& v, qint64 min, qint64 max);
inline QJsonValue any(const QJsonValue& v) {
    return v;
}

}  // namespace JsonRead
