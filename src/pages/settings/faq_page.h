#pragma once

#include <QWidget>

class AppBar;
class ExpandableTile;
class QLabel;

// Answers common questions about how the messenger protects the user's data: a header box and
// thirteen questions that open one by one. Every text comes from the catalogue and follows the
// language.
class FaqPage : public QWidget {
    Q_OBJECT

public:
    explicit FaqPage(QWidget* parent = nullptr);

    void refresh();
    const QList<ExpandableTile*>& tiles() const { return _tiles; }

protected:
    void changeEvent(QEvent* event) override;

private:
    AppBar* _appBar = nullptr;
    QLabel* _header = nullptr;
    QList<ExpandableTile*> _tiles;
    QList<QLabel*> _answers;
};
