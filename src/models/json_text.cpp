#include "models/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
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
    QtValueBuilder builder;
    const char* begin = utf8.data();
    const bool ok = nlohmann::json::sax_parse(begin, begin + utf8.size(), &builder,
                                              nlohmann::json::input_format_t::json, true);
    if (!ok) {
        return std::nullopt;
    }
    return builder.take();
}

std::optional<QJsonObject> parseObject(QByteArrayView utf8) {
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
    const QJsonObject object = value.toObject();
    return object.size() == 1 && object.begin().key() == markerKey();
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
