/*
 * Reads platform locale names into AppLocale codes and writes them back joined by underscores.
 * parse() drops any encoding or modifier suffix, splits on hyphens and underscores, and then reads
 * a language, an optional script directly after it and an optional country, replacing a few
 * deprecated codes. A name it cannot read as a language leaves the default "und".
 */
#include "l10n/app_locale.h"

#include <QList>

#include <utility>

namespace {

bool allLetters(QStringView s) {
    for (QChar c : s) {
        if (!(c >= u'a' && c <= u'z') && !(c >= u'A' && c <= u'Z')) {
            return false;
        }
    }
    // An empty view has no letters, so it is rejected.
    return !s.isEmpty();
}

bool allDigits(QStringView s) {
    for (QChar c : s) {
        if (!(c >= u'0' && c <= u'9')) {
            return false;
        }
    }
    return !s.isEmpty();
}

// Deprecated codes that platforms still report, in the form the locale type canonicalises them to.
QString canonicalLanguage(QString code) {
    static const QList<std::pair<QStringView, QStringView>> replaced = {
        {u"iw", u"he"}, {u"in", u"id"}, {u"ji", u"yi"}, {u"jw", u"jv"}, {u"mo", u"ro"}};
    for (const auto& [from, to] : replaced) {
        if (code == from) {
            return to.toString();
        }
    }
    return code;
}

QString canonicalCountry(QString code) {
    static const QList<std::pair<QStringView, QStringView>> replaced = {
        {u"BU", u"MM"}, {u"DD", u"DE"}, {u"FX", u"FR"}, {u"TP", u"TL"}, {u"YD", u"YE"}, {u"ZR", u"CD"}};
    for (const auto& [from, to] : replaced) {
        if (code == from) {
            return to.toString();
        }
    }
    return code;
}

}  // namespace

AppLocale::AppLocale(QString language, QString country, QString script)
    : languageCode(std::move(language)), scriptCode(std::move(script)), countryCode(std::move(country)) {}

AppLocale AppLocale::parse(QStringView name) {
    // POSIX names carry an encoding or a modifier after the country: "zh_TW.UTF-8", "sr_RS@latin".
    for (QChar end : {u'.', u'@'}) {
        const qsizetype cut = name.indexOf(end);
        if (cut >= 0) {
            // After the cut at '.', the '@' search runs on the shorter name: "sr_RS.UTF-8@latin"
            // becomes "sr_RS".
            name = name.left(cut);
        }
    }
    QList<QStringView> subtags;
    qsizetype start = 0;
    // Running on to i == size emits the last subtag; consecutive separators give empty subtags, so
    // "en__US" yields "en", "", "US".
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == u'-' || name[i] == u'_') {
            subtags.append(name.sliced(start, i - start));
            start = i + 1;
        }
    }

    AppLocale locale;
    // "C" fails the length check, while "POSIX" is five letters and needs the explicit check
    // below; an empty name gives one empty subtag, which the length check rejects.
    const QStringView language = subtags.value(0);
    // "C" and "POSIX" name no language at all.
    if (language.size() < 2 || language.size() > 8 || !allLetters(language) ||
        language.compare(u"POSIX", Qt::CaseInsensitive) == 0) {
        return locale;
    }
    locale.languageCode = canonicalLanguage(language.toString().toLower());
    for (qsizetype i = 1; i < subtags.size(); ++i) {
        const QStringView subtag = subtags[i];
        // A script counts only directly after the language: "zh-Hant-TW" gives script "Hant", and
        // a four-letter subtag anywhere later ends the scan.
        if (subtag.size() == 4 && allLetters(subtag) && locale.scriptCode.isEmpty() && i == 1) {
            locale.scriptCode = subtag.left(1).toString().toUpper() + subtag.sliced(1).toString().toLower();
        } else if ((subtag.size() == 2 && allLetters(subtag)) || (subtag.size() == 3 && allDigits(subtag))) {
            // Reading a country ends the scan; "es-419" gives country "419", while an empty
            // subtag, as in "en__US", ends the scan with no country.
            locale.countryCode = canonicalCountry(subtag.toString().toUpper());
            break;
        } else {
            break;  // a variant or an extension: nothing the catalogue looks at
        }
    }
    return locale;
}

QString AppLocale::toString() const {
    QString name = languageCode;
    if (!scriptCode.isEmpty()) {
        // Language "zh", script "Hant" and country "TW" give "zh_Hant_TW".
        name += u'_' + scriptCode;
    }
    if (!countryCode.isEmpty()) {
        name += u'_' + countryCode;
    }
    return name;
}
