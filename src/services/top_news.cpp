/*
 * Reads announcement objects from JSON into TopNews, throwing std::runtime_error for a present
 * value of the wrong type. It then picks an announcement's title and link for a locale and decides
 * whether it applies to this client's platform and version. QJsonObject and QMap sort keys, so
 * keyOrders parses the same list text again with nlohmann's ordered_json to recover each
 * announcement's written key order by position. Those orders are what messageOrder and urlOrder
 * hold, and the last fallbacks of localizedTitle and localizedUrl follow them.
 */
#include "services/top_news.h"

#include <QJsonArray>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "libso/json_readers.h"
#include "models/json_reader.h"
#include "models/json_text.h"

namespace {

[[noreturn]] void wrongType(const char* key) {
    throw std::runtime_error(std::string("top news: wrong type for ") + key);
}

// The value of a key, or undefined when absent or null.
QJsonValue present(const QJsonObject& json, const char* key) {
    // A written null therefore leaves a field at its default instead of failing the type check.
    const QJsonValue v = json.value(QLatin1String(key));
    return v.isNull() ? QJsonValue(QJsonValue::Undefined) : v;
}

QMap<QString, QString> textMap(const QJsonValue& v, const char* key) {
    if (!v.isObject()) {
        wrongType(key);
    }
    QMap<QString, QString> out;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        // One non-text value fails the whole map, and with it the whole announcement.
        if (!it.value().isString()) {
            wrongType(key);
        }
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

// A number in its shortest form, as written: 1.4 is "1.4", never "1.3999999999999999".
QString asText(const QJsonValue& v) {
    return JsonReader::textFormOf(v);
}

QStringList textList(const QJsonValue& v, const char* key) {
    if (!v.isArray()) {
        wrongType(key);
    }
    QStringList out;
    // Each element, whatever its JSON type, is taken in its text form through asText.
    for (const QJsonValue& e : v.toArray()) {
        out.append(asText(e));
    }
    return out;
}

QString text(const QJsonValue& v, const char* key) {
    // Undefined, meaning absent or null via present, gives the empty text, which the key and the
    // version bounds treat as unset.
    if (v.isUndefined()) {
        return {};
    }
    if (!v.isString()) {
        wrongType(key);
    }
    return v.toString();
}

QString languageOf(const QString& locale) {
    // Takes the part before the first underscore: "zh_TW" gives "zh", and "en" stays "en".
    return locale.section(QLatin1Char('_'), 0, 0);
}

// The map's keys in the written order, then any the order does not name (in the map's order).
QStringList keysInOrder(const QMap<QString, QString>& map, const QStringList& order) {
    // Example: keys a, b, c with an order of c, x, c give c, a, b. The unknown x is skipped and
    // the repeated c is taken once.
    QStringList keys;
    for (const QString& k : order) {
        if (map.contains(k) && !keys.contains(k)) {
            keys.append(k);
        }
    }
    for (auto it = map.keyBegin(); it != map.keyEnd(); ++it) {
        if (!keys.contains(*it)) {
            keys.append(*it);
        }
    }
    return keys;
}

QStringList objectKeys(const nlohmann::ordered_json& item, const char* key) {
    QStringList keys;
    const auto found = item.find(key);
    // An absent key, or a value that is not an object, gives no keys.
    if (found != item.end() && found->is_object()) {
        for (auto it = found->begin(); it != found->end(); ++it) {
            keys.append(QString::fromStdString(it.key()));
        }
    }
    return keys;
}

}  // namespace

std::optional<QList<qint64>> parseVersion(const QString& version) {
    if (version.isEmpty()) {
        return std::nullopt;
    }
    QList<qint64> parts;
    // Each part is trimmed and read in base 10: "1. 2.3" gives 1, 2, 3, while "1..2" fails on its
    // empty part.
    for (const QString& p : version.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 n = p.trimmed().toLongLong(&ok, 10);
        if (!ok) {
            return std::nullopt;
        }
        parts.append(n);
    }
    return parts;
}

bool compareVersionsLower(const QString& a, const QString& b) {
    const auto pa = parseVersion(a);
    const auto pb = parseVersion(b);
    if (!pa || !pb) {
        return false;
    }
    // Missing parts count as 0, so "1.2" and "1.2.0" are equal and neither is lower. "1.2" is
    // lower than "1.10" because 2 < 10.
    const qsizetype n = std::max(pa->size(), pb->size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 x = i < pa->size() ? (*pa)[i] : 0;
        const qint64 y = i < pb->size() ? (*pb)[i] : 0;
        if (x != y) {
            return x < y;
        }
    }
    return false;
}

bool matchesPlatform(const QString& entry, const QString& platform) {
    if (entry == platform) {
        return true;
    }
    const qsizetype dash = entry.indexOf(QLatin1Char('-'));
    // "linux-arm64" matches "linux" but "linuxx" does not, since only the part before the first
    // dash is compared.
    return dash >= 0 && entry.left(dash) == platform;
}

TopNews TopNews::fromJson(const QJsonObject& json) {
    TopNews n;
    if (const QJsonValue v = present(json, "messages"); !v.isUndefined()) {
        n.messages = textMap(v, "messages");
    }
    if (const QJsonValue v = present(json, "urls"); !v.isUndefined()) {
        n.urls = textMap(v, "urls");
    }
    // priority, startTime and endTime are only type-checked; none of them is stored.
    if (const QJsonValue v = present(json, "priority"); !v.isUndefined() && !JsonText::numberOf(v)) {
        wrongType("priority");
    }
    text(present(json, "startTime"), "startTime");
    text(present(json, "endTime"), "endTime");
    if (const QJsonValue v = present(json, "closeDays"); !v.isUndefined()) {
        // closeDays must be a whole number from -36500 to 36500; anything else is a type error.
        const auto days = JsonRead::wholeNumberIn(v, -36500, 36500);
        if (!days) {
            wrongType("closeDays");
        }
        n.closeDays = static_cast<int>(*days);
    }
    n.key = text(present(json, "key"), "key");
    if (const QJsonValue v = present(json, "platforms"); !v.isUndefined()) {
        n.platforms = textList(v, "platforms");
    }
    n.minVersion = text(present(json, "minVersion"), "minVersion");
    n.maxVersion = text(present(json, "maxVersion"), "maxVersion");
    if (const QJsonValue v = present(json, "includeVersions"); !v.isUndefined()) {
        n.includeVersions = textList(v, "includeVersions");
    }
    return n;
}

QList<std::pair<QStringList, QStringList>> TopNews::keyOrders(const QString& listText) {
    QList<std::pair<QStringList, QStringList>> out;
    // Parsing runs without exceptions. Text that does not parse gives a discarded value, which is
    // not an array, so the result is empty.
    const auto list = nlohmann::ordered_json::parse(listText.toStdString(), nullptr, false);
    if (!list.is_array()) {
        return out;
    }
    for (const auto& item : list) {
        if (item.is_object()) {
            out.append({objectKeys(item, "messages"), objectKeys(item, "urls")});
        } else {
            // A non-object item still gets an empty pair, so positions stay aligned with the list.
            out.append(std::pair<QStringList, QStringList>());
        }
    }
    return out;
}

QString TopNews::localizedTitle(const QString& locale) const {
    // Tries the exact locale, then its language, then "en", then the first key in the written
    // order; "zh_TW" tries "zh_TW", "zh" and then "en".
    if (messages.contains(locale)) {
        return messages.value(locale);
    }
    const QString language = languageOf(locale);
    if (messages.contains(language)) {
        return messages.value(language);
    }
    if (messages.contains(QStringLiteral("en"))) {
        return messages.value(QStringLiteral("en"));
    }
    const QStringList keys = keysInOrder(messages, messageOrder);
    return keys.isEmpty() ? QString() : messages.value(keys.first());
}

std::optional<QString> TopNews::localizedUrl(const QString& locale) const {
    // None only when no links were given. An empty value is skipped for the next candidate, and
    // when every value is empty the result is the empty text rather than none.
    if (!urls || urls->isEmpty()) {
        return std::nullopt;
    }
    const QString language = languageOf(locale);
    QStringList candidates{locale, language};
    if (locale != QStringLiteral("en")) {
        candidates.append(QStringLiteral("en"));
    }
    for (const QString& c : candidates) {
        const QString u = urls->value(c);
        if (!u.isEmpty()) {
            return u;
        }
    }
    for (const QString& k : keysInOrder(*urls, urlOrder)) {
        const QString u = urls->value(k);
        if (!u.isEmpty()) {
            return u;
        }
    }
    return QString();
}

qint64 TopNews::hideSeconds() const {
    // closeDays 3 gives 3 × 86400 = 259200 seconds; 0 or a negative value gives 86400.
    return static_cast<qint64>(std::max(closeDays, 1)) * 86'400;
}

bool TopNews::matchesClient(const QString& appVersion, const QString& platform) const {
    // An empty platform list matches no client.
    const bool forUs = std::any_of(platforms.begin(), platforms.end(),
                                   [&](const QString& p) { return matchesPlatform(p, platform); });
    if (!forUs) {
        return false;
    }
    // A non-empty includeVersions list decides alone, by exact text, and the bounds are not
    // consulted.
    if (!includeVersions.isEmpty()) {
        return includeVersions.contains(appVersion);
    }
    // Both bounds are inclusive: a version equal to minVersion or to maxVersion passes.
    if (!minVersion.isEmpty() && compareVersionsLower(appVersion, minVersion)) {
        return false;
    }
    return maxVersion.isEmpty() || !compareVersionsLower(maxVersion, appVersion);
}
