#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QKeyEvent;

// The desktop's back action for pages in navigators: Escape, Alt+Left, the keyboard's Back key and
// the mouse's back button pop the top page of the navigator the user is in, as the app bar's back
// button does, and the navigator outside it when that one has nothing to pop. A key acts only when
// nothing in the window took it first (a text field, a dialog, a page's own use of Escape); the mouse
// button has no other use here and acts at once. Nothing is popped while a dialog or sheet is open,
// nor from under the application lock. Navigators install it; it needs no set-up of its own.
class BackAction : public QObject {
    Q_OBJECT

public:
    // Sent to a page right before the back action pops it. A page that accepts it has dealt with the
    // action itself and stays; one that ignores it (the default) is popped.
    class Request : public QEvent {
    public:
        Request();
        static QEvent::Type eventType();
    };

    // Installs the application's filter once; later calls do nothing.
    static void ensureInstalled();
    static bool isBackKey(const QKeyEvent* event);
    // Runs the back action as if it came from `origin`: true when a page handled it or was popped.
    static bool trigger(QWidget* origin);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;

    // The widget the key being delivered was first sent to (the address only identifies it).
    const QEvent* _keyEvent = nullptr;
    QPointer<QWidget> _keyOrigin;
};
