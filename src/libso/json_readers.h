#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Strict readers of plain JSON values, used as parsers of reply data and key-value reads. A value of
// the wrong type throws BridgeError; an integer with a fraction is the wrong type.
namespace JsonRead {

bool boolean(const QJsonValue& v);
qint64 integer(const QJsonValue& v);
double number(const QJsonValue& v);
QString text(const QJsonValue& v);
QJsonObject object(const QJsonValue& v);
QJsonArray array(const QJsonValue& v);
inline QJsonValue any(const QJsonValue& v) {
    return v;
}

}  // namespace JsonRead
