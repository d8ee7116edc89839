#pragma once

#include <QWidget>
#include <functional>

struct ThemeTokens;

class QHBoxLayout;
class QVBoxLayout;
class StyledLabel;

// A row of a list or settings group: leading widget, title with optional subtitle, trailing widget.
// Emits `tapped` on a click when tappable.
class ListTile : public QWidget {
    Q_OBJECT

public:
    explicit ListTile(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

    void setLeading(QWidget* leading);
    void setTrailing(QWidget* trailing);
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    // The title in the theme's error red, for an action that destroys or excludes.
    void setDestructive(bool destructive);
    // The title in a colour of its own, taken from the theme it is drawn in.
    void setTitleColor(std::function<QColor(const ThemeTokens&)> color);
    // A further line under the subtitle (ownership taken), for a text of its own look.
    void addTextLine(QWidget* line);
    QString title() const;
    QString subtitle() const;
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    void setTappable(bool tappable);

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QHBoxLayout* _row;
    QVBoxLayout* _texts;
    StyledLabel* _title;
    StyledLabel* _subtitle;
    QWidget* _leading = nullptr;
    QWidget* _trailing = nullptr;
    bool _selected = false;
    bool _tappable = true;
};
