#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QWidget>

#include <functional>

#include "models/message.h"

class FilledTextField;
class QListView;
class QStackedLayout;
class SearchDebouncer;
class SearchHitDelegate;
class SearchHitModel;
class StyledLabel;
class IconButton;

// Searches the text of every stored message: the query waits for a pause in typing, hits show the
// chat's name and avatar, a snippet with the query marked and the message time; a tap opens the chat
// at the hit.
class MessageSearchPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLimit = 100;

    explicit MessageSearchPage(QWidget* parent = nullptr);
    ~MessageSearchPage() override;

    FilledTextField* field() const { return _searchController; }
    const QList<Message>& results() const { return _results; }
    bool isSearching() const { return _searching; }
    QString query() const;
    // Which body is shown: "empty", "searching", "results" or "none".
    QString bodyState() const;
    QString headerText() const;
    void setClock(std::function<QDateTime()> now);

    QString _chatName(const Message& message) const;
    void _openResult(const Message& message);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _onSearchChanged(const QString& text);
    void _search(const QString& query);
    void _loadChatNames();
    void refresh();

    QList<Message> _results;
    bool _searching = false;
    QHash<QString, QPair<QString, QString>> _chatNames;  // chat id -> (avatar address, name)

    FilledTextField* _searchController;
    IconButton* _clear;
    SearchDebouncer* _searchDebounce;
    QStackedLayout* _body;
    QWidget* _emptyView;
    QWidget* _searchingView;
    QWidget* _resultsView;
    QWidget* _noneView;
    StyledLabel* _header;
    SearchHitModel* _model;
    SearchHitDelegate* _delegate;
    QListView* _list;
};
