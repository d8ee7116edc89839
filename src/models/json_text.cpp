#include "models/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// A lone high surrogate: the strict decoder below refuses one in any text or key, so no JSON text
// can name this key.
const QString& markerKey() {
    static const QString key(QChar(char16_t(0xDBFF)));
    return key;
}

// As deep as Qt's own reader goes; freeing a deeper value would recurse too far.
constexpr std::size_t kMaxDepth = 1024;

// Builds the Qt value as the decoder walks the text, with no tree of its own in between.
class QtValueBuilder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return put(QJsonValue(QJsonValue::Null)); }
    bool boolean(bool value) { return put(QJsonValue(value)); }
    bool number_integer(number_integer_t value) { return put(QJsonValue(qint64(value))); }
    // Beyond a signed 64-bit integer: a double, as Qt keeps it, which no integer field accepts.
    bool number_unsigned(number_unsigned_t value) {
        if (value <= number_unsigned_t(std::numeric_limits<qint64>::max())) {
            return put(QJsonValue(qint64(value)));
        }
        return put(QJsonValue(double(value)));
    }
    bool number_float(number_float_t value, const string_t& written) {
        // An integer literal too long for 64 bits reaches here too; only a fraction or an exponent
        // makes a whole number one that was written with a fraction.
        const bool whole = std::trunc(value) == value;
        if (whole && written.find_first_of(".eE") != string_t::npos) {
            return put(JsonText::fractionWritten(value));
        }
        return put(QJsonValue(value));
    }
    bool string(string_t& value) { return put(QJsonValue(text(value))); }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) {
        if (_frames.size() >= kMaxDepth) {
            return false;
        }
        _frames.emplace_back();
        _frames.back().isObject = true;
        return true;
    }
    bool key(string_t& value) {
        _frames.back().key = text(value);
        return true;
    }
    bool end_object() { return close(QJsonValue(std::move(_frames.back().object))); }
    bool start_array(std::size_t) {
        if (_frames.size() >= kMaxDepth) {
            return false;
        }
        _frames.emplace_back();
        return true;
    }
    bool end_array() { return close(QJsonValue(std::move(_frames.back().array))); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    QJsonValue take() { return std::move(_result); }

private:
    struct Frame {
        bool isObject = false;
        QJsonObject object;
        QJsonArray array;
        QString key;
    };

    static QString text(const string_t& utf8) {
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    }

    bool put(QJsonValue value) {
        if (_frames.empty()) {
            _result = std::move(value);
            return true;
        }
        Frame& top = _frames.back();
        if (top.isObject) {
            // A repeated key keeps its last value, as Qt's reader does.
            top.object.insert(top.key, value);
        } else {
            top.array.append(value);
        }
        return true;
    }

    bool close(QJsonValue value) {
        _frames.pop_back();
        return put(std::move(value));
    }

    std::vector<Frame> _frames;
    QJsonValue _result;
};

// Whether the text may hold what Qt's reader would not keep or check as this one must: a number
// written with a fraction or an exponent (a digit next to a point, or before an 'e'), or an escaped
// surrogate (whose pairing Qt does not check), or one written out in bytes. The same letters inside a text
// ("v1.2") only send it the slower way; no such number can be missed, since each has a digit beside its point
// or before its exponent. A table keeps the look at each byte to one load and one test.
bool needsStrictReader(QByteArrayView utf8) {
    static constexpr auto kWatched = [] {
        std::array<bool, 256> watched{};
        for (const unsigned char c : {'.', 'e', 'E', '\\', '\xED'}) {
            watched[c] = true;
        }
        return watched;
    }();
    const auto isDigit = [](unsigned char c) { return static_cast<unsigned>(c - '0') < 10U; };
    const auto* const begin = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = begin + utf8.size();
    for (const auto* c = begin; c != end; ++c) {
        if (!kWatched[*c]) {
            continue;
        }
        const bool digitBefore = c != begin && isDigit(c[-1]);
        if (*c == '.') {
            if (digitBefore || (c + 1 != end && isDigit(c[1]))) {
                return true;
            }
        } else if (*c == '\\') {
            if (end - c > 2 && c[1] == 'u' && (c[2] | 0x20) == 'd') {
                return true;
            }
            ++c;  // the escaped character, so that an escaped backslash is no escape of its own
            if (c == end) {
                break;
            }
        } else if (*c == 0xED) {
            // A surrogate written out in UTF-8, which is no UTF-8; the strict reader refuses it.
            if (c + 1 != end && c[1] >= 0xA0) {
                return true;
            }
        } else if (digitBefore) {
            return true;
        }
    }
    return false;
}

// Integers, texts and literals only: Qt's reader gives the very same value, and faster. Nothing when
// the text is no object or list.
std::optional<QJsonDocument> qtDocument(QByteArrayView utf8) {
    QJsonParseError error{};
    QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(utf8.data(), utf8.size()), &error);
    if (error.error != QJsonParseError::NoError || !(document.isObject() || document.isArray())) {
        return std::nullopt;
    }
    return document;
}

// `value` with each whole number written with a fraction as the plain number; nothing when it holds
// none, so the common case copies nothing.
std::optional<QJsonValue> plainNumbers(const QJsonValue& value) {
    if (JsonText::isFractionWritten(value)) {
        return QJsonValue(*JsonText::numberOf(value));
    }
    if (value.isObject()) {
        std::optional<QJsonObject> changed;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (std::optional<QJsonValue> plain = plainNumbers(it.value())) {
                if (!changed) {
                    changed = object;
                }
                changed->insert(it.key(), *plain);
            }
        }
        return changed ? std::optional<QJsonValue>(*changed) : std::nullopt;
    }
    if (value.isArray()) {
        std::optional<QJsonArray> changed;
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (std::optional<QJsonValue> plain = plainNumbers(array.at(i))) {
                if (!changed) {
                    changed = array;
                }
                changed->replace(i, *plain);
            }
        }
        return changed ? std::optional<QJsonValue>(*changed) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

namespace JsonText {

std::optional<QJsonValue> parse(QByteArrayView utf8) {
    if (!needsStrictReader(utf8)) {
        const std::optional<QJsonDocument> document = qtDocument(utf8);
        if (!document) {
            return std::nullopt;
        }
        return document->isObject() ? QJsonValue(document->object()) : QJsonValue(document->array());
    }
    QtValueBuilder builder;
    const char* begin = utf8.data();
    const bool ok = nlohmann::json::sax_parse(begin, begin + utf8.size(), &builder,
                                              nlohmann::json::input_format_t::json, true);
    if (!ok) {
        return std::nullopt;
    }
    QJsonValue value = builder.take();
    if (!(value.isObject() || value.isArray()) || isFractionWritten(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<QJsonObject> parseObject(QByteArrayView utf8) {
    if (!needsStrictReader(utf8)) {
        // The object as Qt's reader gives it, without passing through a value.
        const std::optional<QJsonDocument> document = qtDocument(utf8);
        if (!document || !document->isObject()) {
            return std::nullopt;
        }
        return document->object();
    }
    const std::optional<QJsonValue> value = parse(utf8);
    if (!value || !value->isObject() || isFractionWritten(*value)) {
        return std::nullopt;
    }
    return value->toObject();
}

std::optional<QJsonObject> parseObject(const QString& text) {
    return parseObject(QByteArrayView(text.toUtf8()));
}

bool isFractionWritten(const QJsonValue& value) {
    if (!value.isObject()) {
        return false;
    }
    return isFractionWritten(value.toObject());
}

bool isFractionWritten(const QJsonObject& object) {
    // A lookup compares the stored key in place; reading it out would make a text of it every time.
    return object.size() == 1 && object.contains(markerKey());
}

std::optional<double> numberOf(const QJsonValue& value) {
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (isFractionWritten(value)) {
        return value.toObject().begin()->toDouble();
    }
    return std::nullopt;
}

QJsonValue fractionWritten(double number) {
    return QJsonValue(QJsonObject{{markerKey(), number}});
}

QByteArray compactText(const QJsonValue& value) {
    const QJsonValue plain = plainNumbers(value).value_or(value);
    if (plain.isArray()) {
        return QJsonDocument(plain.toArray()).toJson(QJsonDocument::Compact);
    }
    return QJsonDocument(plain.toObject()).toJson(QJsonDocument::Compact);
}

}  // namespace JsonText
