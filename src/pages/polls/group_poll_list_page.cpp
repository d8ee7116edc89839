/*
 * Shows a group's polls as a scrolling list that grows page by page through a PagedList. Its
 * loader coroutine fetches a page from core storage and, before returning it, reads the user info
 * of each creator not yet cached in _creators. Both PagedList signals lead to refresh, which
 * switches a three-slot stack between spinner, empty notice and list. appendRows builds one row
 * per newly held item, and rebuilds from scratch when the item count shrinks. A separate coroutine
 * reads whether the group is disbanded, once at opening and again on each matching group event,
 * and pushes the answer to every card.
 */
#include "pages/polls/group_poll_list_page.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "common/event_bus.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_storage.h"
#include "pages/shell/page_support.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/paged_list.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"
#include "widgets/general_avatar.h"
#include "widgets/polls/poll_card.h"
#include "widgets/polls/poll_glyphs.h"
#include "widgets/polls/poll_services.h"

namespace {

// A missing key or a non-string value gives an empty string, which the callers below treat as
// absent.
QString textOf(const QJsonObject& row, const char* key) {
    return row.value(QLatin1String(key)).toString();
}

// The large faint poll picture of the empty list.
class EmptyPollIcon : public QWidget {
public:
    explicit EmptyPollIcon(QWidget* parent) : QWidget(parent) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor c = Theme::of(this).onSurfaceVariant;
        // At 40% opacity the glyph stays faint against the page background.
        c.setAlphaF(0.4);
        PollGlyphs::paint(p, PollGlyph::Poll, QRectF(rect()), c);
    }
};

}  // namespace

GroupPollListPage::GroupPollListPage(QString localGroupId, QWidget* parent)
    : QWidget(parent), _localGroupId(std::move(localGroupId)) {
    setObjectName(QStringLiteral("groupPollListPage"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new AppBar(l10n().poll(), this));
    auto* body = new QWidget(this);
    // The slot order comes from the addWidget calls below: 0 spinner, 1 empty notice, 2 scroll
    // list. refresh selects by these indexes, so the order must not change.
    _stack = new QStackedLayout(body);

    auto* loading = new QWidget(body);
    auto* lc = new QVBoxLayout(loading);
    auto* spinner = new Spinner(32, 3, loading);
    spinner->setObjectName(QStringLiteral("pollListLoading"));
    lc->addWidget(spinner, 0, Qt::AlignCenter);
    _stack->addWidget(loading);

    auto* empty = new QWidget(body);
    empty->setObjectName(QStringLiteral("pollListEmpty"));
    auto* ec = new QVBoxLayout(empty);
    ec->addStretch(1);
    ec->addWidget(new EmptyPollIcon(empty), 0, Qt::AlignHCenter);
    ec->addWidget(new StyledLabel(
                      l10n().noPollsYet(),
                      [](const ThemeTokens& t) {
                          TextStyle s = t.bodyLarge;
                          s.color = t.onSurfaceVariant;
                          return s;
                      },
                      empty),
                  0, Qt::AlignHCenter);
    ec->addStretch(1);
    _stack->addWidget(empty);

    _scroll = new QScrollArea(body);
    // No Tab stop of its own: Tab goes to the controls inside, and the area scrolls to show them.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(_scroll);
    _rows = new QVBoxLayout(content);
    _rows->setContentsMargins(12, 12, 12, 24);
    _rows->setSpacing(16);
    // This stretch stays the last item of _rows, which keeps the rows packed at the top.
    // appendRows inserts before it and clears everything but it.
    _rows->addStretch(1);
    _scroll->setWidget(content);
    _stack->addWidget(_scroll);
    column->addWidget(body, 1);

    _pages = new PagedList(
        [this](int offset) -> QCoro::Task<PagedList::Page> {
            // The loader can resume after the page is gone, so the guard is checked after the
            // await and the group id is copied before it.
            QPointer<GroupPollListPage> self(this);
            const QString group = _localGroupId;
            PagedList::Page page;
            RespData<QJsonArray> reply;
            try {
                reply = co_await CoreApi::Storage::pollList(group, offset);
            } catch (const std::exception&) {
                // A thrown call gives a failed page with no error text.
                page.ok = false;
                co_return page;
            }
            // A dead page, a refused reply and a reply without data all end as a failed page
            // carrying the core's message.
            if (!self || !reply.ok() || !reply.data) {
                page.ok = false;
                page.error = reply.message;
                co_return page;
            }
            QStringList wanted;
            for (const QJsonValue& v : *reply.data) {
                const QJsonObject row = v.toObject();
                page.items.append(row);
                const QString creator = creatorOf(row);
                // The wanted list keeps a creator with several polls on one page to a single read.
                // Rows with no id give no lookup at all.
                if (!creator.isEmpty() && !_creators.contains(creator) && !wanted.contains(creator)) {
                    wanted.append(creator);
                }
            }
            // One local read per creator not met before, before the page is shown.
            for (const QString& id : wanted) {
                try {
                    // The read is not awaited, so each unknown creator delays the page by one
                    // storage read.
                    const RespData<UserSimpleInfo> info = CoreApi::Storage::getUserSimpleInfo(id);
                    if (info.ok() && info.data) {
                        _creators.insert(id, *info.data);
                    }
                } catch (const std::exception&) {
                    // That row shows the shortened id.
                }
            }
            // A page of 50 or more rows means more may follow. A shorter page, say 37 rows, ends
            // the list.
            page.hasMore = reply.data->size() >= kPageSize;
            co_return page;
        },
        this);
    // Handing the scroll bar to PagedList leaves the requests for further pages to it.
    _pages->attach(_scroll->verticalScrollBar());
    connect(_pages, &PagedList::itemsChanged, this, [this] { appendRows(); });
    connect(_pages, &PagedList::loadingChanged, this, [this] { refresh(); });
    // reset starts the first load. The refresh right after picks the slot for the current state at
    // once.
    _pages->reset();
    refresh();
    runDetached(loadGroupState(), "poll list group state");
    // A group disbanded while its list is shown: the cards already loaded stop offering to close.
    _groupEvents = PageSupport::listenWhileAlive(this, [this](const GlobalEvent& event) {
        // Only the reload event for this page's own group triggers a new state read.
        if (event.type == GlobalEventType::groupLoadFromDB && event.text() == _localGroupId) {
            runDetached(loadGroupState(), "poll list group state");
        }
    });
}

QCoro::Task<> GroupPollListPage::loadGroupState() {
    // Each call takes a new generation number. A reply that returns after a later call has started
    // is dropped, so the newest group state wins even when two reads finish out of order.
    const quint64 generation = ++_stateGeneration;
    QPointer<GroupPollListPage> self(this);
    RespData<GroupPageInfo> reply;
    try {
        reply = co_await CoreApi::Storage::getGroupPageInfoAsync(_localGroupId);
    } catch (const std::exception&) {
        co_return;  // the cards offer what the poll itself allows
    }
    if (!self || generation != _stateGeneration || !reply.ok() || !reply.data) {
        co_return;
    }
    // Nobody closes a poll of a disbanded group, its creator neither.
    _mayClose = !reply.data->groupInfo.isDisbanded();
    // Cards built later read _mayClose in appendRows, so existing and future cards agree.
    for (PollCard* card : findChildren<PollCard*>()) {
        card->setMayClose(_mayClose);
    }
}

QString GroupPollListPage::creatorOf(const QJsonObject& row) {
    const QString creator = textOf(row, "creator_id");
    return creator.isEmpty() ? textOf(row, "sender_id") : creator;
}

QList<QJsonObject> GroupPollListPage::rows() const {
    QList<QJsonObject> out;
    for (const QVariant& v : _pages->items()) {
        out.append(v.toJsonObject());
    }
    return out;
}

bool GroupPollListPage::isLoading() const {
    // This is true only for the first load. Once rows exist, a further page in flight does not
    // count, just as refresh keeps the list shown then.
    return _pages->isLoading() && _pages->items().isEmpty();
}

QString GroupPollListPage::creatorName(const QJsonObject& row) const {
    const auto info = _creators.constFind(creatorOf(row));
    if (info != _creators.constEnd()) {
        return info->displayName();
    }
    // The fallback is the sender id even for rows whose creator came from creator_id.
    return textOf(row, "sender_id").left(8);
}

void GroupPollListPage::appendRows() {
    const QVariantList& items = _pages->items();
    // _shown counts the items already turned into rows. Fewer items than that means the list was
    // reset.
    if (items.size() < _shown) {
        // The list started over: the rows go and come again.
        while (_rows->count() > 1) {
            QLayoutItem* item = _rows->takeAt(0);
            delete item->widget();
            delete item;
        }
        _shown = 0;
    }
    // Example: with 50 rows shown and a second page arriving, items.size() is 100 and rows 50 to
    // 99 are built.
    for (; _shown < items.size(); ++_shown) {
        const QJsonObject row = items[_shown].toJsonObject();
        const QString senderId = textOf(row, "sender_id");
        const QString name = creatorName(row);
        // value() gives a default UserSimpleInfo when the creator was never read successfully.
        const UserSimpleInfo info = _creators.value(creatorOf(row));
        auto* host = new QWidget(_scroll->widget());
        host->setObjectName(QStringLiteral("pollRow"));
        auto* h = new QHBoxLayout(host);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        AvatarOptions options;
        options.radius = 18;
        options.viewAvatar = false;
        options.fontSize = 14;
        // The guard stops a tap from reaching openUser after a reset has deleted the row. openUser
        // is optional and is checked on each tap.
        options.onTap = [guard = QPointer<QWidget>(host), senderId, name] {
            if (guard && PollServices::current().openUser) {
                PollServices::current().openUser(guard, senderId, name);
            }
        };
        h->addWidget(generalAvatar(host, info.avatarUrl, senderId, name, options), 0, Qt::AlignTop);
        auto* c = new QVBoxLayout();
        c->setSpacing(4);
        auto* label = new StyledLabel(
            name,
            [](const ThemeTokens& t) {
                TextStyle s = t.labelMedium;
                s.weight = 500;
                s.color = t.onSurfaceVariant;
                return s;
            },
            host);
        label->setObjectName(QStringLiteral("pollCreator"));
        // Plain text keeps a name that contains markup from being rendered as markup.
        label->setTextFormat(Qt::PlainText);
        c->addWidget(label);
        auto* card = new PollCard(senderId, textOf(row, "client_message_id"), host);
        card->setMayClose(_mayClose);
        c->addWidget(card);
        h->addLayout(c, 1);
        // Inserting at count() - 1 places the row just before the trailing stretch.
        _rows->insertWidget(_rows->count() - 1, host);
    }
    refresh();
}

void GroupPollListPage::refresh() {
    // Rows win over loading, so the list stays visible while a later page loads. With no items,
    // the spinner shows while loading and the empty notice after.
    if (!_pages->items().isEmpty()) {
        _stack->setCurrentIndex(2);
    } else if (_pages->isLoading()) {
        _stack->setCurrentIndex(0);
    } else {
        _stack->setCurrentIndex(1);
    }
}
