#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <functional>

namespace testing_support {

// Presses Tab where the keyboard is (else on `window`), as a user walks a screen, until `reached`
// holds for the widget that has the keyboard; that widget, or nullptr when `steps` presses never got
// there.
inline QWidget* tabUntil(QWidget* window, const std::function<bool(QWidget*)>& reached, int steps = 40) {
    for (int i = 0; i < steps; ++i) {
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at != nullptr ? at : window, Qt::Key_Tab);
        QApplication::processEvents();
        if (QWidget* now = QApplication::focusWidget(); now != nullptr && reached(now)) {
            return now;
        }
    }
    return nullptr;
}

}  // namespace testing_support
