/*
 * Parses the trimmed address strictly, accepts only the https scheme with a non-empty host, and
 * hands only those to the platform opener.
 */
#include "services/external_link.h"

#include <QUrl>

#include "platform/url_opener.h"

bool isHttpsLink(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty();
}

bool openHttpsLink(const QString& address) {
    if (!isHttpsLink(address)) {
        return false;
    }
    return UrlOpener::instance().open(QUrl(address.trimmed(), QUrl::StrictMode));
}
