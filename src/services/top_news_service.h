#pragma once

#include <QList>

#include <qcoro/qcorotask.h>

#include "services/top_news.h"

// The maker's announcements meant for this platform and version, in the order published.
class TopNewsService {
public:
    // Never fails: any failure (a failed call, a reply without data, one unreadable announcement) gives
    // the empty list.
    static QCoro::Task<QList<TopNews>> fetch();

    // Whether the announcement is meant for this client.
    static bool clientSideMatch(const TopNews& news);

    // Hides the announcement's banner for its close-days; whether it is hidden now.
    static QCoro::Task<void> dismiss(TopNews news);
    static bool isDismissed(const TopNews& news);

    // Opens a banner's link when it is an https address.
    static bool openLink(const QString& url);
};
