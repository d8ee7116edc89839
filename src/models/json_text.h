#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Decoding JSON text into Qt's JSON values without losing how a number was written. Qt's own reader,
// and even QJsonValue(5.0) itself, store a whole number written with a fraction or an exponent (5.0,
// 5e0, -0.0) as the integer 5, so an integer field could not refuse it. Here such a number is kept
// in a form of its own: an object whose one key is a lone UTF-16 surrogate, which no decoded text can
// hold, under which the value stands. Every integer reader refuses it (it is no JSON number) and every
// reader of numbers takes it through numberOf. Numbers with a fraction that is not zero stay plain
// doubles, integers stay integers.
namespace JsonText {

// The value of the UTF-8 text, an object or a list, or nothing when it is not one: broken syntax, a
// number beyond a double's range, malformed UTF-8, a lone surrogate escape, or lists and objects
// nested deeper than 1024. Text whose numbers are all integers is read by Qt's own reader, which
// keeps them alike and is faster; the rest by a reader that keeps how each number was written.
// Never raises.
std::optional<QJsonValue> parse(QByteArrayView utf8);
// The same for text that must be an object; nothing for anything else.
std::optional<QJsonObject> parseObject(QByteArrayView utf8);
std::optional<QJsonObject> parseObject(const QString& text);

// Any JSON number, an integer, a double or a whole number written with a fraction, as a double;
// nothing for every other value.
std::optional<double> numberOf(const QJsonValue& value);
// Whether `value` is a whole number that was written with a fraction or an exponent.
bool isFractionWritten(const QJsonValue& value);
// The same for an object taken out of a value.
bool isFractionWritten(const QJsonObject& object);
// The value `number` takes when it was read from text that gave it a fraction or an exponent.
QJsonValue fractionWritten(double number);
// Compact JSON text of an object or a list, every number in it written as a plain JSON number.
QByteArray compactText(const QJsonValue& value);

}  // namespace JsonText
