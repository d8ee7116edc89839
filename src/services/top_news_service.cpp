/*
 * Fetches the announcements from the service host, keeps those meant for this client, and records
 * dismissals in the account store. `fetch` reads the reply's data as an array of objects, attaches
 * each item's message and link order read from the reply's raw text, and filters through
 * `clientSideMatch`. `dismiss` and `isDismissed` share one account key per announcement, built by
 * `dismissKey`.
 */
#include "services/top_news_service.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <exception>

#include "services/client_platform.h"
#include "services/external_link.h"
#include "services/service_host.h"

Q_LOGGING_CATEGORY(lcTopNews, "corvane.news")

namespace {
// One stored flag per announcement key, so dismissing one announcement never hides another.
QString dismissKey(const TopNews& news) {
    return QStringLiteral("topNews:") + news.key;
}
}  // namespace

QCoro::Task<QList<TopNews>> TopNewsService::fetch() {
    const CoreTextReply answer =
        co_await ServiceHost::instance().callKeepingText(QStringLiteral("http.topNews"), QString(), 10);
    const CoreReply& reply = answer.reply;
    if (!reply.data.isArray()) {
        co_return QList<TopNews>();
    }
    QList<TopNews> shown;
    try {
        const QJsonArray items = reply.data.toArray();
        const auto orders = TopNews::keyOrders(answer.dataText);
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QJsonValue& item = items[i];
            if (!item.isObject()) {
                // One non-object item drops the whole list, not just that item.
                co_return QList<TopNews>();
            }
            TopNews news = TopNews::fromJson(item.toObject());
            // Orders apply only when there is one per item; 4 items with 3 orders keep the values
            // `fromJson` gave them rather than being paired off by index.
            if (orders.size() == items.size()) {
                news.messageOrder = orders[i].first;
                news.urlOrder = orders[i].second;
            }
            if (clientSideMatch(news)) {
                shown.append(std::move(news));
            }
        }
    } catch (const std::exception& e) {
        qCDebug(lcTopNews) << "announcements not read:" << e.what();
        co_return QList<TopNews>();
    }
    co_return shown;
}

bool TopNewsService::clientSideMatch(const TopNews& news) {
    return news.matchesClient(ServiceHost::instance().appVersion(), QString::fromLatin1(kClientPlatform));
}

QCoro::Task<void> TopNewsService::dismiss(TopNews news) {
    if (news.key.isEmpty()) {
        co_return;
    }
    co_await ServiceHost::instance().accountSet(dismissKey(news), true, news.hideSeconds());
}

bool TopNewsService::isDismissed(const TopNews& news) {
    const auto v = ServiceHost::instance().accountGet(dismissKey(news));
    // Only a stored boolean true counts; a missing or non-boolean value means the banner is shown.
    return v && v->isBool() && v->toBool();
}

bool TopNewsService::openLink(const QString& url) {
    return openHttpsLink(url);
}
