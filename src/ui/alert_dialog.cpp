/*
 * Builds the standard alert content as a widget tree and shows it through ModalDialog. build()
 * stacks an optional title with an optional leading widget, an optional body and a right-aligned
 * row of buttons, and followLanguage re-sets each text from its UiText. Each button closes the
 * nearest ModalRoute with its action's result, which show() awaits and returns. A selectable body
 * is wrapped in BodyScroll, whose height-for-width sizing lets the dialog take the text's height
 * and scroll when the window is shorter.
 */
#include "ui/alert_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "theme/theme.h"
#include "ui/modal_dialog.h"
#include "ui/modal_route.h"
#include "ui/wrap_anywhere_label.h"

namespace {

// A scroll area as tall as the text it holds at the width it is given: the dialog takes that height
// when the window has room for it, and the text scrolls inside whatever height is left otherwise.
class BodyScroll : public QScrollArea {
public:
    // Horizontal scrolling is off and the held widget resizes with the area, so the body wraps to
    // the viewport's width and scrolls only vertically.
    explicit BodyScroll(QWidget* parent) : QScrollArea(parent) {
        setObjectName(QStringLiteral("dialogBodyScroll"));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // The viewport draws no background, so the dialog panel shows behind the text.
        viewport()->setAutoFillBackground(false);
    }

    bool hasHeightForWidth() const override { return true; }
    // Reports the held widget's own height for the given width, or 0 when nothing is held.
    int heightForWidth(int width) const override {
        return widget() != nullptr ? widget()->heightForWidth(width) : 0;
    }
    QSize sizeHint() const override {
        // Uses the current width, at least 1, so even before layout the hint asks the label for a
        // height at some width.
        const int w = std::max(1, width());
        return {w, heightForWidth(w)};
    }
    // A zero minimum lets the layout shrink the area below the text's height, which is what makes
    // it scroll.
    QSize minimumSizeHint() const override { return {0, 0}; }
};

}  // namespace

QWidget* AlertDialog::build(const Spec& spec) {
    const ThemeTokens& t = Theme::current().tokens;
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("alertDialog"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 20, 24, 12);
    column->setSpacing(12);
    if (!spec.title.isEmpty()) {
        // Titles carry outside text too (a person's name, a version from the network configuration).
        auto* title = new WrapAnywhereLabel(spec.title.text(), box);
        followLanguage(title, [title, text = spec.title] { title->setText(text.text()); });
        title->setObjectName(QStringLiteral("dialogTitle"));
        title->setFont(t.dialog.title.font());
        QPalette pal = title->palette();
        pal.setColor(QPalette::WindowText, t.dialog.title.color);
        title->setPalette(pal);
        if (spec.titleLeading) {
            auto* row = new QHBoxLayout();
            row->setSpacing(12);
            // The leading widget is parented to the box and centred vertically against the title,
            // which takes the remaining width.
            row->addWidget(spec.titleLeading(box), 0, Qt::AlignVCenter);
            row->addWidget(title, 1);
            column->addLayout(row);
        } else {
            column->addWidget(title);
        }
    }
    if (!spec.body.isEmpty()) {
        auto* body = new WrapAnywhereLabel(spec.body.text(), box);
        followLanguage(body, [body, text = spec.body] { body->setText(text.text()); });
        body->setObjectName(QStringLiteral("dialogBody"));
        QFont f = t.dialog.content.font();
        if (spec.bodySize > 0) {
            // A positive bodySize overrides the theme's pixel size after rounding, e.g. 15.6
            // becomes 16.
            f.setPixelSize(qRound(spec.bodySize));
        }
        body->setFont(f);
        QPalette pal = body->palette();
        pal.setColor(QPalette::WindowText, t.dialog.content.color);
        body->setPalette(pal);
        if (spec.bodySelectable) {
            body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            auto* scroll = new BodyScroll(box);
            scroll->setWidget(body);
            // The dialog's panel shows through (a scroll area fills what it holds by default).
            body->setAutoFillBackground(false);
            // Stretch 1 gives the scroll area whatever height the column has spare, leaving title
            // and buttons at their natural size.
            column->addWidget(scroll, 1);
        } else {
            column->addWidget(body);
        }
    }
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    for (int i = 0; i < spec.actions.size(); ++i) {
        const DialogAction& a = spec.actions[i];
        auto* button = new Button(a.label.text(), a.kind, box);
        followLanguage(button, [button, text = a.label] { button->setText(text.text()); });
        // Example: the third action with no objectName is named dialogAction2.
        button->setObjectName(a.objectName.isEmpty() ? QStringLiteral("dialogAction%1").arg(i)
                                                     : a.objectName);
        const QVariant result = a.result;
        // The box is the connection's context, so the connection ends with the dialog; when no
        // route holds the box, as when build() output is embedded, a click does nothing.
        QObject::connect(button, &QPushButton::clicked, box, [box, result] {
            if (ModalRoute* route = ModalRoute::of(box)) {
                route->close(result);
            }
        });
        row->addWidget(button);
    }
    column->addLayout(row);
    return box;
}

QCoro::Task<QVariant> AlertDialog::show(QWidget* context, Spec spec) {
    // The content is built before awaiting; the returned value is whatever the route closes with.
    co_return co_await ModalDialog::show(context, build(spec), spec.dismissible);
}
