#include "pages/security/pin_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/button.h"
#include "ui/modal_dialog.h"
#include "ui/modal_route.h"

namespace {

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
        for (int i = 0; i < labels.size(); ++i) {
            auto* field = new QLineEdit(this);
            field->setObjectName(QStringLiteral("pinField%1").arg(i));
            field->setPlaceholderText(labels[i]);
            field->setEchoMode(QLineEdit::Password);
            field->setMaxLength(6);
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
        row->addWidget(_cancel);
        row->addWidget(_confirm);
        column->addLayout(row);
        connect(_cancel, &QAbstractButton::clicked, this, [this] {
            if (auto* route = ModalRoute::of(this)) {
                route->close();
            }
        });
        connect(_confirm, &QAbstractButton::clicked, this, [this] { runDetached(confirm(), "PIN dialog"); });
        setMinimumWidth(320);
    }

private:
    QCoro::Task<> confirm() {
        if (_busy) {
            co_return;
        }
        setBusy(true);
        QStringList texts;
        for (QLineEdit* f : std::as_const(_fields)) {
            texts.append(f->text().trimmed());
        }
        QPointer<PinDialogContent> self(this);
        bool ok = false;
        try {
            ok = co_await _action(texts);
        } catch (const std::exception&) {
            ok = false;
        }
        if (!self) {
            co_return;
        }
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
        _confirm->setText(busy ? QStringLiteral("…") : l10n().confirm());
    }

    PinDialog::Action _action;
    QList<QLineEdit*> _fields;
    Button* _cancel;
    Button* _confirm;
    bool _busy = false;
};

}  // namespace

QCoro::Task<void> PinDialog::show(QWidget* context, QString title, QStringList labels, Action action) {
    co_await ModalDialog::show(context, new PinDialogContent(title, labels, std::move(action)), true);
}
