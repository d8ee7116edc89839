#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

// The layer above every page of a top-level window: capsules, snack bars, dialogs and sheets are its
// entries. Entries are child widgets of the window kept above its content, so they stay inside the
// window and under anything raised later (the incoming-call overlay).
class Overlay : public QObject {
    Q_OBJECT

public:
    // The overlay of `widget`'s top-level window, created on first use; nullptr without a widget.
    static Overlay* of(const QWidget* widget);

    QWidget* host() const { return _host; }

    // Takes ownership of `entry` and shows it on top. A filling entry follows the window's size.
    // `origin` is the widget that opened it: while a curtain is drawn, an entry it takes stays hidden.
    void insert(QWidget* entry, bool fillHost, const QWidget* origin = nullptr);
    // Something drawn over the window's content (the application lock), asked by insert() before an
    // entry shows: true when it took `entry`, opened from `origin`, to keep hidden under itself and
    // show again when it comes down. An empty one draws no curtain.
    using Curtain = std::function<bool(QWidget* entry, const QWidget* origin)>;
    void setCurtain(Curtain curtain) { _curtain = std::move(curtain); }
    // Takes `entry` away at once (hidden now, deleted when control returns to the event loop).
    void remove(QWidget* entry);
    std::vector<QWidget*> entries() const;
    // While held (the lock screen is up) every entry is hidden, new ones too; releasing shows them again.
    void setHeld(bool held);
    bool isHeld() const { return _held; }

signals:
    void hostResized(QSize size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit Overlay(QWidget* host);

    QWidget* _host;
    struct Entry {
        QPointer<QWidget> widget;
        bool fill;
    };
    std::vector<Entry> _entries;
    bool _held = false;
    Curtain _curtain;
};
