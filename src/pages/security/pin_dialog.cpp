/*
 * Builds the content of a modal PIN dialog: one outlined, obscured digit field per label, then
 * Cancel and Confirm, handed to ModalDialog::show. The field draws its own outline and floating
 * label over a frameless, transparent QLineEdit. Confirm gathers the trimmed texts in label order,
 * disables both buttons, swaps the Confirm label for a spinner and awaits the action. When the
 * action answers true the route closes with true. When it answers false or throws, the dialog
 * stays open and usable for another try.
 */
#include "pages/security/pin_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/button.h"
#include "ui/modal_dialog.h"
#include "ui/modal_route.h"
#include "ui/spinner.h"

namespace {

constexpr int kLabelBand = 8;  // room above the outline for the floated label's upper half

// An outlined PIN field whose label floats on the outline once the field has the focus or a text, and
// lies where the text goes while it is empty: a field of dots still says which one it is.
class OutlinedPinField : public QLineEdit {
public:
    OutlinedPinField(const QString& label, QWidget* parent) : QLineEdit(parent), _label(label) {
        setFrame(false);
        setAttribute(Qt::WA_MacShowFocusRect, false);
        // The top margin equals kLabelBand because the outline starts that far below the widget's
        // top, so the typed dots sit inside the box and not under the floated label.
        setTextMargins(12, kLabelBand, 12, 0);
        QPalette pal = palette();
        // With no frame and a transparent base, only the outline from paintEvent and the dialog's
        // background show around the text.
        pal.setColor(QPalette::Base, Qt::transparent);
        setPalette(pal);
        // Said to assistive tools too: the obscured text tells nothing.
        setAccessibleName(label);
        // Whether the label floats depends on the text being empty, so each edit repaints.
        connect(this, &QLineEdit::textChanged, this, [this] { update(); });
    }
    // 40 for the box, kLabelBand above it and 8 more: 56 pixels high.
    QSize sizeHint() const override { return {QLineEdit::sizeHint().width(), 40 + kLabelBand + 8}; }
    QSize minimumSizeHint() const override { return {80, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QLineEdit::paintEvent(event);
        const auto& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool focused = hasFocus();
        const qreal stroke = focused ? 2 : 1;
        // The outline is inset by half the stroke so the pen stays inside the widget. Focused,
        // stroke 2, height 56: the top edge is at 9 and the bottom at 55.
        const QRectF outline =
            QRectF(rect()).adjusted(stroke / 2, kLabelBand + stroke / 2, -stroke / 2, -stroke / 2);
        p.setPen(QPen(focused ? t.primary : t.outline, stroke));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(outline, 4, 4);
        const bool floats = focused || !text().isEmpty();
        QFont f = font();
        if (floats) {
            f.setPixelSize(12);
            p.setFont(f);
            const QFontMetrics fm(f);
            // The band starts at x 10, is centred vertically on the outline's top edge and is as
            // wide as the label plus 4. It is filled with the dialog background, so it only hides
            // the outline where that background is what lies behind.
            const QRectF band(10, outline.top() - fm.height() / 2.0, fm.horizontalAdvance(_label) + 4,
                              fm.height());
            // The outline breaks where the label sits on it.
            p.setPen(Qt::NoPen);
            p.setBrush(t.dialog.background);
            p.drawRect(band);
            p.setPen(focused ? t.primary : t.onSurfaceVariant);
            p.drawText(band, Qt::AlignCenter, _label);
        } else {
            p.setFont(f);
            p.setPen(t.onSurfaceVariant);
            // The resting label sits at the same 12-pixel inset as the text margin, vertically
            // centred in the outline.
            p.drawText(QRectF(outline).adjusted(12, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, _label);
        }
    }

private:
    QString _label;
};

// The dialog's widget tree and its confirm logic. It owns the action and runs it at most once at a
// time.
class PinDialogContent : public QWidget {
public:
    PinDialogContent(const QString& title, const QStringList& labels, PinDialog::Action action)
        : _action(std::move(action)) {
        setObjectName(QStringLiteral("pinDialog"));
        const auto& t = Theme::of(this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 16);
        column->setSpacing(12);
        auto* heading = new QLabel(title, this);
        heading->setFont(t.dialog.title.font());
        column->addWidget(heading);
        // Field i is named pinField i and its text goes to position i of the list passed to the
        // action, so the labels' order sets the meaning of each text.
        for (int i = 0; i < labels.size(); ++i) {
            auto* field = new OutlinedPinField(labels[i], this);
            field->setObjectName(QStringLiteral("pinField%1").arg(i));
            field->setEchoMode(QLineEdit::Password);
            field->setMaxLength(6);
            // The validator accepts zero to six digits, so the dialog enforces no minimum: a short
            // or empty text still reaches the action, which must judge it.
            field->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), field));
            // A PIN is a secret: no prediction, no input method memory.
            field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
            column->addWidget(field);
            _fields.append(field);
        }
        auto* row = new QHBoxLayout();
        row->addStretch();
        _cancel = new Button(l10n().cancel(), Button::Kind::Text, this);
        _cancel->setObjectName(QStringLiteral("pinDialogCancel"));
        _confirm = new Button(l10n().confirm(), Button::Kind::Raised, this);
        _confirm->setObjectName(QStringLiteral("pinDialogConfirm"));
        // While the action runs the spinner stands in for the label.
        _spinner = new Spinner(16, 2, _confirm);
        _spinner->setObjectName(QStringLiteral("pinDialogSpinner"));
        _spinner->setColor(Theme::of(this).raisedButton.foreground);
        _spinner->hide();
        row->addWidget(_cancel);
        row->addWidget(_confirm);
        column->addLayout(row);
        connect(_cancel, &QAbstractButton::clicked, this, [this] {
            if (auto* route = ModalRoute::of(this)) {
                // Cancel closes the route with no argument, unlike the true passed after a
                // successful action.
                route->close();
            }
        });
        // The click handler does not await: confirm() is started through runDetached with a label.
        connect(_confirm, &QAbstractButton::clicked, this, [this] { runDetached(confirm(), "PIN dialog"); });
        setMinimumWidth(320);
    }

private:
    QCoro::Task<> confirm() {
        // A second Confirm while the action runs is dropped here, as well as by the disabled
        // buttons.
        if (_busy) {
            co_return;
        }
        setBusy(true);
        QStringList texts;
        for (QLineEdit* f : std::as_const(_fields)) {
            texts.append(f->text().trimmed());
        }
        // If the content is destroyed while the action is pending, the check below returns without
        // touching any member.
        QPointer<PinDialogContent> self(this);
        bool ok = false;
        try {
            ok = co_await _action(texts);
        } catch (const std::exception&) {
            // Only std::exception is caught. A throw counts as a refusal: the buttons come back
            // and the dialog stays open.
            ok = false;
        }
        if (!self) {
            co_return;
        }
        // Busy is cleared before closing, so a false answer leaves the fields and buttons ready
        // for another try.
        setBusy(false);
        if (ok) {
            if (auto* route = ModalRoute::of(this)) {
                route->close(true);
            }
        }
    }
    void setBusy(bool busy) {
        _busy = busy;
        _cancel->setEnabled(!busy);
        _confirm->setEnabled(!busy);
        if (busy) {
            // The button keeps its size while its label gives way.
            _confirm->setMinimumSize(_confirm->size());
        }
        _confirm->setText(busy ? QString() : l10n().confirm());
        // The 16-pixel spinner is centred in the button. On a 96 by 36 button it lands at (40,
        // 10).
        _spinner->setGeometry(
            QRect(QPoint((_confirm->width() - 16) / 2, (_confirm->height() - 16) / 2), QSize(16, 16)));
        _spinner->setVisible(busy);
    }

    PinDialog::Action _action;
    QList<QLineEdit*> _fields;
    Button* _cancel;
    Button* _confirm;
    Spinner* _spinner;
    bool _busy = false;
};

}  // namespace

// The content is created with new and passed to ModalDialog::show. The coroutine finishes when
// that call does.
QCoro::Task<void> PinDialog::show(QWidget* context, QString title, QStringList labels, Action action) {
    co_await ModalDialog::show(context, new PinDialogContent(title, labels, std::move(action)), true);
}
