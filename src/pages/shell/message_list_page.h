#pragma once

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

#include "common/subscription.h"
#include "pages/shell/conversation_list_events.h"
#include "pages/shell/shell_services.h"

class ConversationListModel;
class ConversationRowDelegate;
class QListView;
class QStackedLayout;
class QVBoxLayout;
class QVariantAnimation;
class Spinner;
struct GlobalEvent;

// The list of conversations: pinned first, then by latest activity, with avatar, name, last message,
// time and unread badge; pin, mute and remove from a sheet (long press) or a context menu (right
// click); announcement banners above the rows; an empty state with the new-chat entry. It also makes
// the thumbnails of received videos for the core library, for as long as the account is open.
class MessageListPage : public QWidget {
    Q_OBJECT

public:
    explicit MessageListPage(QWidget* parent = nullptr);
    ~MessageListPage() override;

    const ConversationListState& state() const { return _events.state(); }
    ConversationListModel* model() const { return _model; }
    QListView* listView() const { return _list; }
    const QList<ShellServices::NewsItem>& topNews() const { return _topNews; }
    bool isShowingEmptyState() const;
    // The clock the time labels use (tests fix it).
    void setClock(std::function<QDateTime()> now);

    void _loadConversations();
    // A change of one conversation ("conversationUpdate" with its chat id): that row is read again and
    // moved, added or dropped; an empty id reads everything again.
    void _conversationChanged(const QString& chatId);
    void _scrollToTop();
    QCoro::Task<> _setPinned(Conversation conversation, bool pinned);
    QCoro::Task<> _toggleMute(Conversation conversation);
    QCoro::Task<> _removeConversation(Conversation conversation);
    QCoro::Task<> _showActionSheet(Conversation conversation);
    void _showContextMenu(const QPoint& globalPos, const Conversation& conversation);
    void _openConversation(const Conversation& conversation);
    QCoro::Task<> _dismissTopNews(ShellServices::NewsItem item);
    void _openTopNewsLink(const QString& link);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _loadFirstScreen();
    void _loadRemainingMuted();
    QCoro::Task<> _loadAllAfterFirstFrame();
    QCoro::Task<> _loadTopNews();
    void _onGlobalEvent(const GlobalEvent& event);
    QCoro::Task<> _makeVideoThumbnail(QString payload);
    QCoro::Task<> _showNewChatOptions();
    void refresh();
    // Shows a change of one row without rebuilding the others; a full refresh() when the list cannot
    // take it in place (not shown yet, the empty state, several rows of one chat).
    void showRowMove(const std::optional<ConversationListState::RowMove>& move);
    void showEffect(const ConversationListEvents::Effect& effect);
    void rebuildBanners();
    const Conversation* conversationAt(const QPoint& viewportPos) const;

    // The rows and what each load and pushed change does to them.
    ConversationListEvents _events;
    QList<ShellServices::NewsItem> _topNews;
    bool _listLoading = false;
    // What the first frame left for after it: the muted flags of the rows below the first screenful,
    // or (when it read only the first screenful and the pinned rows) every other conversation.
    bool _mutedPending = false;
    bool _restPending = false;

    ConversationListModel* _model;
    ConversationRowDelegate* _delegate;
    QListView* _list;
    QStackedLayout* _body;
    Spinner* _spinner;
    QWidget* _emptyState;
    QPointer<QWidget> _bannerColumn;
    QVariantAnimation* _scrollAnimation;

    // Long press: the row under a held left button, until it moves or is released.
    QPoint _pressPos;
    quint64 _pressGeneration = 0;
    bool _longPressFired = false;

    Subscription _eventSubscription;
};
