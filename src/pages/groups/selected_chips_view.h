#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

// The chosen people as a wrapping row of chips, each with its name and a close mark that drops it.
// Painted in one widget, so a long selection costs no widget per chip.
class SelectedChipsView : public QWidget {
    Q_OBJECT

public:
    struct Chip {
        QString id;
        QString label;
    };

    explicit SelectedChipsView(QWidget* parent = nullptr);

    void setChips(QList<Chip> chips);
    const QList<Chip>& chips() const { return _chips; }
    // Where chip `index` lies at the current width (empty when out of range).
    QRect chipRect(int index) const;

    // The close mark of a chip was clicked.
    std::function<void(const QString& id)> onRemove;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QList<QRect> layoutFor(int width) const;
    int chipWidth(const QString& label) const;

    QList<Chip> _chips;
};
