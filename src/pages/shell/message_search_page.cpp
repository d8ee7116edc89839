/*
 * Builds the message search screen: an app bar whose title is the query field, and a stacked body
 * that switches among an idle view, a spinner, the hit list and a no-result view. Typed text goes
 * to the debouncer, and when it asks, _search calls the core library's storage.searchMessages
 * synchronously, keeps at most kLimit hits and hands them to the model. refresh() then picks the
 * body from the trimmed query, the _searching flag and the hit count. Chat names and avatars are
 * read into _chatNames on the first search, and both the delegate and _openResult look them up by
 * chat id.
 */
#include "pages/shell/message_search_page.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/handler.h"
#include "libso/json_readers.h"
#include "pages/shell/page_support.h"
#include "pages/shell/search_debouncer.h"
#include "pages/shell/search_hit_delegate.h"
#include "pages/shell/search_hit_model.h"
#include "pages/shell/shell_services.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/filled_text_field.h"
#include "ui/icon_button.h"
#include "ui/network_image_cache.h"
#include "ui/query_escape.h"
#include "ui/shell_icon_view.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"

namespace {

// Builds one Message per element of the reply's array, in reply order.
QList<Message> readMessages(const QJsonValue& v) {
    QList<Message> out;
    for (const QJsonValue& item : JsonRead::array(v)) {
        out.append(Message::fromJson(JsonRead::object(item)));
    }
    return out;
}

// A large faded icon above a line of text: the page's empty and no-result views.
QWidget* faintMessage(ShellIcon icon, const QString& text, const QString& name, QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(name);
    auto* column = new QVBoxLayout(view);
    column->setAlignment(Qt::AlignCenter);
    // A 72-pixel icon in the theme's onSurfaceVariant colour at 30% alpha.
    column->addWidget(new ShellIconView(
                          icon, 72,
                          [](const ThemeTokens& t) {
                              QColor c = t.onSurfaceVariant;
                              c.setAlphaF(0.3f);
                              return c;
                          },
                          view),
                      0, Qt::AlignHCenter);
    column->addSpacing(14);
    auto* label = new StyledLabel(
        text,
        [](const ThemeTokens& t) {
            TextStyle s = t.bodyLarge;
            s.color = t.onSurfaceVariant;
            return s;
        },
        view);
    column->addWidget(label, 0, Qt::AlignHCenter);
    return view;
}

}  // namespace

MessageSearchPage::MessageSearchPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("messageSearchPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new AppBar(QString(), this);
    // The app bar is built with an empty title. Hiding that title and dropping its stretch lets
    // the search field take its place and its width.
    if (QWidget* title = bar->findChild<QWidget*>(QStringLiteral("appBarTitle"))) {
        title->hide();
        if (auto* row = qobject_cast<QHBoxLayout*>(bar->layout())) {
            row->setStretch(row->indexOf(title), 0);
        }
    }
    _searchController = new FilledTextField(bar);
    _searchController->setObjectName(QStringLiteral("searchField"));
    _searchController->setPlaceholderText(l10n().searchMessageContent());
    // The field is the page's title: no border, no fill.
    _searchController->setBare(true);
    // The first Escape takes back a typed query; only an empty field's Escape leaves the search.
    clearQueryOnEscape(_searchController);
    _searchController->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _clear = new IconButton(Icon::Close, 20, bar);
    _clear->setObjectName(QStringLiteral("searchClear"));
    _clear->setFixedSize(36, 36);
    bar->addAction(_searchController);
    // Stretch 1 gives the field the bar's spare width, and the clear button follows it at its
    // fixed 36 pixels.
    if (auto* row = qobject_cast<QHBoxLayout*>(bar->layout())) {
        row->setStretch(row->indexOf(_searchController), 1);
    }
    bar->addAction(_clear);
    column->addWidget(bar);

    auto* body = new QWidget(this);
    // One page per body state; refresh() chooses the current one by widget.
    _body = new QStackedLayout(body);
    column->addWidget(body, 1);
    _emptyView =
        faintMessage(ShellIcon::Search, l10n().searchMessageContent(), QStringLiteral("searchIdle"), body);
    _searchingView = new QWidget(body);
    auto* spinLayout = new QVBoxLayout(_searchingView);
    spinLayout->addWidget(new Spinner(28, 3, _searchingView), 0, Qt::AlignCenter);
    _noneView =
        faintMessage(ShellIcon::SearchOff, l10n().noResultsFound(), QStringLiteral("searchNoResults"), body);
    _resultsView = new QWidget(body);
    auto* results = new QVBoxLayout(_resultsView);
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(0);
    _header = new StyledLabel(
        QString(),
        [](const ThemeTokens& t) {
            TextStyle s = t.labelMedium;
            s.color = t.onSurfaceVariant;
            return s;
        },
        _resultsView);
    _header->setObjectName(QStringLiteral("searchHeader"));
    _header->setContentsMargins(16, 10, 16, 6);
    _model = new SearchHitModel(this);
    _delegate = new SearchHitDelegate(
        [this](const Message& m) {
            // Asked for each row: the chat's name (or its shortened id) and its stored avatar
            // address, which is empty until the names have been read.
            return SearchHitDelegate::ChatLook{_chatName(m), _chatNames.value(m.chatId).first};
        },
        [this] { return query(); }, this);
    _list = new QListView(_resultsView);
    _list->setObjectName(QStringLiteral("searchResults"));
    _list->setModel(_model);
    _list->setItemDelegate(_delegate);
    PageSupport::setUpRowList(_list);
    // All hit rows share one height, so the view need not measure each row.
    _list->setUniformItemSizes(true);
    // Rows paint the avatar pictures the network cache has; one that arrives paints them again.
    connect(NetworkImageCache::shared(), &NetworkImageCache::ready, _list->viewport(),
            qOverload<>(&QWidget::update));
    results->addWidget(_header);
    results->addWidget(_list, 1);
    for (QWidget* w : {_emptyView, _searchingView, _resultsView, _noneView}) {
        _body->addWidget(w);
    }

    _searchDebounce = new SearchDebouncer(this);
    connect(_searchController, &QLineEdit::textChanged, this, &MessageSearchPage::_onSearchChanged);
    connect(_searchDebounce, &SearchDebouncer::searchRequested, this, &MessageSearchPage::_search);
    // When the debouncer reports an empty query, the old hits are dropped at once without a search
    // call, and the searching flag is reset.
    connect(_searchDebounce, &SearchDebouncer::cleared, this, [this] {
        _results.clear();
        _model->setHits({});
        _searching = false;
        refresh();
    });
    connect(_clear, &QAbstractButton::clicked, this, [this] {
        // Clearing the field passes the empty text on through the change handler.
        _searchController->clear();
    });
    // A click on a row that has no hit opens nothing.
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (const Message* hit = _model->hitAt(index.row())) {
            _openResult(*hit);
        }
    });
    PageSupport::focusWhenFirstShown(this, _searchController);
    // The placeholder and both faint views' labels are set again, and refresh() writes the header
    // count in the new language.
    PageSupport::onLanguageChange(this, [this] {
        _searchController->setPlaceholderText(l10n().searchMessageContent());
        if (auto* idle = _emptyView->findChild<StyledLabel*>()) {
            idle->setText(l10n().searchMessageContent());
        }
        if (auto* none = _noneView->findChild<StyledLabel*>()) {
            none->setText(l10n().noResultsFound());
        }
        refresh();
    });
    refresh();
}

MessageSearchPage::~MessageSearchPage() = default;

QString MessageSearchPage::query() const {
    // Leading and trailing spaces never count, so a field holding only spaces shows the idle view.
    return _searchController->text().trimmed();
}

void MessageSearchPage::setClock(std::function<QDateTime()> now) {
    // The delegate holds the clock the rows' times are measured against.
    _delegate->setClock(std::move(now));
}

void MessageSearchPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The page paints its own background in the theme's surface colour.
    p.fillRect(rect(), Theme::of(this).surface);
}

void MessageSearchPage::_onSearchChanged(const QString& text) {
    _searchDebounce->textChanged(text);
    // While a wait runs the earlier hits stay, marked with the new text.
    _model->requery();
    refresh();
}

// The flag and refresh() come before the call. Both are reset after it, whatever the reply was.
void MessageSearchPage::_search(const QString& query) {
    _searching = true;
    refresh();
    QList<Message> hits;
    try {
        // This is always the first page: offset 0 and at most kLimit (100) hits.
        const QJsonObject body{{QStringLiteral("keyword"), query},
                               {QStringLiteral("limit"), kLimit},
                               {QStringLiteral("offset"), 0}};
        const auto reply = handler().callTyped<QList<Message>>(
            QStringLiteral("storage.searchMessages"),
            QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)), readMessages);
        // A reply with no data counts as no hits.
        hits = reply.data.value_or(QList<Message>());
    } catch (const std::exception&) {
        // An unreadable reply shows as no hits rather than escaping into the event loop.
        hits.clear();
    }
    // Names are fetched only while the table is empty. That is the first search, or any later one
    // if the earlier read stored nothing.
    if (_chatNames.isEmpty()) {
        _loadChatNames();
    }
    // Caps the list even if the reply holds more: of 150 returned hits, hits 0 to 99 are kept.
    _results = hits.mid(0, kLimit);
    _model->setHits(_results);
    _searching = false;
    refresh();
}

void MessageSearchPage::_loadChatNames() {
    try {
        const QJsonObject reply = handler().callFunc(QStringLiteral("storage.getConversations"), QString());
        const RespStatus status = respStatusFromMap(reply);
        const QJsonValue data = reply.value(QLatin1String("data"));
        // A failed status or non-array data leaves the table empty, so the next search tries the
        // read again.
        if (!status.ok() || !data.isArray()) {
            return;
        }
        for (const QJsonValue& item : data.toArray()) {
            const QJsonObject o = JsonRead::object(item);
            const QString chatId = o.value(QLatin1String("chat_id")).toString();
            // Rows without a chat id are skipped. A duplicate id keeps the later row's avatar and
            // name, because insert replaces the earlier entry.
            if (chatId.isEmpty()) {
                continue;
            }
            _chatNames.insert(chatId, {o.value(QLatin1String("display_avatar")).toString(),
                                       o.value(QLatin1String("display_name")).toString()});
        }
    } catch (const std::exception&) {
        // What was stored so far is kept.
    }
}

QString MessageSearchPage::_chatName(const Message& message) const {
    // A chat not in the table, or one stored with an empty name, shows its id shortened in the
    // middle.
    const QString stored = _chatNames.value(message.chatId).second;
    return stored.isEmpty() ? ShellServices::current().middleEllipsis(message.chatId) : stored;
}

void MessageSearchPage::_openResult(const Message& message) {
    // Any chat type other than "G" opens as a "P" chat.
    const QString chatType =
        message.chatType == QLatin1String("G") ? QStringLiteral("G") : QStringLiteral("P");
    const QString chatId = message.chatId;
    const QString title = _chatName(message);
    const QString sender = message.senderId;
    const QString cmid = message.clientMessageId;
    // The lambda captures copies of the fields, so the page factory does not depend on the message
    // outliving this call.
    ShellServices::current().pushPage(this, [chatType, chatId, title, sender, cmid] {
        return ShellServices::current().chatPage(chatType, chatId, title, sender, cmid);
    });
}

QString MessageSearchPage::bodyState() const {
    QWidget* w = _body->currentWidget();
    if (w == _searchingView) {
        return QStringLiteral("searching");
    }
    if (w == _resultsView) {
        return QStringLiteral("results");
    }
    if (w == _noneView) {
        return QStringLiteral("none");
    }
    // Any other current widget, the idle view among them, reads as "empty".
    return QStringLiteral("empty");
}

QString MessageSearchPage::headerText() const {
    return _header->text();
}

void MessageSearchPage::refresh() {
    // The clear button follows the raw text, so a field of only spaces still offers it while the
    // idle view shows.
    _clear->setVisible(!_searchController->text().isEmpty());
    // Order matters. An empty query wins over a running search, and a running search hides the
    // earlier hits.
    if (query().isEmpty()) {
        _body->setCurrentWidget(_emptyView);
    } else if (_searching) {
        _body->setCurrentWidget(_searchingView);
    } else if (!_results.isEmpty()) {
        // The header is written only when results show, from the kept hit count, which is at most
        // kLimit.
        _header->setText(l10n().matchesCount(_results.size()));
        _body->setCurrentWidget(_resultsView);
    } else {
        _body->setCurrentWidget(_noneView);
    }
    // Repaints the rows so their query marking follows the field even when the body does not
    // change.
    _list->viewport()->update();
}
