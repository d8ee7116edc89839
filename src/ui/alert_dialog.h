#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

#include "ui/button.h"
#include "ui/ui_text.h"

class QWidget;

struct DialogAction {
    UiText label;
    QVariant result;
    Button::Kind kind = Button::Kind::Text;
    QString objectName;  // defaults to "dialogAction<index>"
};

// The standard dialog: a title, a body text and a row of actions; answers the pressed action's result,
// or a null value when dismissed. Texts given as catalogue getters are read again on a language change.
class AlertDialog {
public:
    struct Spec {
        UiText title;
        UiText body;
        QList<DialogAction> actions;
        bool dismissible = true;
        qreal bodySize = 0;  // 0: the theme's dialog content size
        // The body can be selected and copied, and scrolls when it is taller than the window leaves
        // room for (a message someone else wrote, of any length).
        bool bodySelectable = false;
        // A small widget before the title (a person's avatar), when given.
        std::function<QWidget*(QWidget* parent)> titleLeading = {};
    };

    static QCoro::Task<QVariant> show(QWidget* context, Spec spec);
    // Builds the dialog's content without showing it (for pages that embed it).
    static QWidget* build(const Spec& spec);
};
