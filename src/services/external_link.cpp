#include "services/external_link.h"

#include <QUrl>

#include "platform/url_opener.h"

bool openHttpsLink(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) {
        return false;
    }
    return UrlOpener::instance().open(url);
}
