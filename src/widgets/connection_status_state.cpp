/*
 * Turns the core library's connection report into what the chip shows. applyEvent parses a JSON
 * payload into a status code, an error suffix and a node. lookOf maps the code to a look, and
 * label and tooltip turn these into text.
 */
#include "widgets/connection_status_state.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

#include "models/json_text.h"

namespace {

QString textForm(const QJsonValue& v) {
    if (v.isString()) {
        return v.toString();
    }
    if (const std::optional<double> number = JsonText::numberOf(v)) {
        return QString::number(*number);
    }
    if (v.isBool()) {
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (v.isObject() || v.isArray()) {
        return QString::fromUtf8(JsonText::compactText(v));
    }
    return {};
}

}  // namespace

bool ConnectionStatusState::applyEvent(const QString& payload) {
    const std::optional<QJsonObject> parsed = JsonText::parseObject(payload);
    if (!parsed) {
        return false;
    }
    const QJsonObject& o = *parsed;
    const QJsonValue status = o.value(QLatin1String("status"));
    int code = 0;
    // A status that is missing or null counts as code 0, which is Ready.
    if (!status.isUndefined() && !status.isNull()) {
        const double d = status.toDouble();
        // Rejects strings, fractions such as 2.5, and values beyond a billion, so the cast to int
        // cannot overflow.
        if (!status.isDouble() || d != std::floor(d) || std::abs(d) > 1e9) {
            return false;
        }
        code = static_cast<int>(d);
    }
    const QJsonValue err = o.value(QLatin1String("errMsg"));
    const QString errText = (err.isUndefined() || err.isNull()) ? QString() : textForm(err);
    // Fields are assigned only after every check has passed. An absent or null errMsg clears the
    // previous error.
    _status = code;
    // The error is stored with its separator, so errMsg "timeout" with status 3 gives the tooltip
    // "Failed: timeout".
    _errorText = errText.isEmpty() ? QString() : QStringLiteral(": ") + errText;
    const QJsonValue node = o.value(QLatin1String("node"));
    if (!node.isUndefined() && !node.isNull()) {
        _node = textForm(node);
    }
    return true;
}

// Any code outside 0 to 4, negatives included, shows as Unknown.
ConnectionStatusState::Look ConnectionStatusState::lookOf(int status) {
    switch (status) {
        case 0:
            return Look::Ready;
        case 1:
            return Look::Connecting;
        case 2:
            return Look::Connected;
        case 3:
            return Look::Failed;
        case 4:
            return Look::Closed;
        default:
            return Look::Unknown;
    }
}

QString ConnectionStatusState::label(Look look) {
    switch (look) {
        case Look::Ready:
            return QStringLiteral("Ready");
        case Look::Connecting:
            return QStringLiteral("Connecting");
        case Look::Connected:
            return QStringLiteral("Connected");
        case Look::Failed:
            return QStringLiteral("Failed");
        case Look::Closed:
            return QStringLiteral("Closed");
        case Look::Unknown:
            break;
    }
    return QStringLiteral("Unknown");
}

QString ConnectionStatusState::tooltip() const {
    QString t = label(look()) + _errorText;
    if (!_node.isEmpty()) {
        t += QLatin1Char('\n') + _node;
    }
    return t;
}
