#pragma once

#include <QDateTime>
#include <QStyledItemDelegate>

#include <functional>

struct Message;

// Paints one search hit: the chat's avatar and name, the hit's time and a two-line snippet with the
// query marked.
class SearchHitDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 76;

    struct ChatLook {
        QString name;
        QString avatarUrl;
    };

    SearchHitDelegate(std::function<ChatLook(const Message&)> look, std::function<QString()> query,
                      QObject* parent = nullptr);

    void setClock(std::function<QDateTime()> now) { _now = std::move(now); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::function<ChatLook(const Message&)> _look;
    std::function<QString()> _query;
    std::function<QDateTime()> _now;
};
