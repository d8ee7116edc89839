#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPainter;
class QAbstractButton;

// A card with a header row (a leading glyph and a title) that opens and closes its body below a thin
// divider. It starts collapsed; each tile opens and closes by itself.
class ExpandableTile : public QWidget {
    Q_OBJECT

public:
    using LeadingPainter = std::function<void(QPainter&, const QRectF&, const QColor&)>;

    ExpandableTile(LeadingPainter leading, const QString& title, QWidget* body, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    bool isExpanded() const { return _expanded; }
    void setExpanded(bool expanded);
    QAbstractButton* header() const { return _header; }

signals:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QAbstractButton* _header;
    QWidget* _divider;
    QWidget* _body;
    bool _expanded = false;
};
