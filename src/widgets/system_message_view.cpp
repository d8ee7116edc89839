/*
 * Renders one system message as a word-wrapped rich-text label: the message's localisation key is
 * looked up as a template, its {N} marks are replaced by the payload's arguments, and each
 * argument other than plain text becomes a link whose href carries its index. A click on such a
 * link comes back through linkActivated to onElementTap, which acts by the argument's type. When
 * the key has no template and the payload has plain text, that text is shown instead with nothing
 * tappable. Spans and HTML are rebuilt on construction and on every theme change; the user opener
 * is one callback shared by all views.
 */
#include "widgets/system_message_view.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "theme/theme.h"
#include "ui/alert_dialog.h"

Q_LOGGING_CATEGORY(lcSystemMessage, "corvane.systemmessage")

namespace {

constexpr int kTextPx = 12;
constexpr int kNoticeBodyPx = 14;
// Links read "arg:" followed by the argument's index, such as arg:2; the label's linkActivated
// hands that string back.
const QString kLinkScheme = QStringLiteral("arg:");

// Function-local static: one opener for every view, replaced through setUserOpener; while it is
// empty, user taps do nothing.
SystemMessageView::UserOpener& userOpener() {
    static SystemMessageView::UserOpener opener;
    return opener;
}

}  // namespace

void SystemMessageView::setUserOpener(UserOpener opener) {
    userOpener() = std::move(opener);
}

SystemMessageView::SystemMessageView(SystemMessagePayload payload, const AppLocalizations& l10n,
                                     QWidget* parent)
    : QWidget(parent), _payload(std::move(payload)), _l10n(l10n), _label(new QLabel(this)) {
    setObjectName(QStringLiteral("systemMessageView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_label);
    _label->setObjectName(QStringLiteral("systemMessageText"));
    _label->setWordWrap(true);
    _label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(_label, &QLabel::linkActivated, this, [this](const QString& link) {
        if (link.startsWith(kLinkScheme)) {
            // Only links with this scheme are handled; the rest of the link is read as the
            // argument index, which onElementTap checks against the arguments.
            onElementTap(link.mid(kLinkScheme.size()).toInt());
        }
    });
    // Rebuilding on a theme change picks up the new text and link colours.
    connect(Theme::instance(), &Theme::changed, this, &SystemMessageView::render);
    render();
}

QString SystemMessageView::resolveTemplate(const AppLocalizations& l10n, const QString& key) {
    // A key without a template comes back as itself; render compares against the key to detect
    // that case.
    return l10n.systemTemplate(key).value_or(key);
}

SystemSpan SystemMessageView::elementSpan(const SystemElementEntity& element, int index) {
    if (element.type == QLatin1String("text")) {
        return SystemSpan{element.text, -1, false};
    }
    // Every other kind, known or not, is drawn tappable.
    return SystemSpan{element.text, index, true};
}

// Example: "{0} invited {1} and {2}" with two arguments gives an empty plain span, argument 0, "
// invited ", argument 1, " and ", nothing for {2}, then an empty trailing span. Empty plain spans
// stay in the list but add no text.
QList<SystemSpan> SystemMessageView::buildArgSpans(const QString& templateText,
                                                   const QList<SystemElementEntity>& args) {
    static const QRegularExpression mark(QStringLiteral("\\{(\\d+)\\}"));
    QList<SystemSpan> spans;
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = mark.globalMatch(templateText);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        spans << SystemSpan{templateText.mid(at, m.capturedStart() - at), -1, false};
        bool ok = false;
        // A digit run too long for a 64-bit number fails to parse and is dropped like a mark with
        // no argument.
        const qlonglong n = m.captured(1).toLongLong(&ok);
        if (ok && n < args.size()) {
            spans << elementSpan(args[static_cast<qsizetype>(n)], static_cast<int>(n));
        }
        at = m.capturedEnd();
    }
    spans << SystemSpan{templateText.mid(at), -1, false};
    return spans;
}

QString SystemMessageView::shownText() const {
    QString out;
    for (const SystemSpan& s : _spans) {
        out += s.text;
    }
    return out;
}

void SystemMessageView::render() {
    const ThemeTokens& t = Theme::of(this);
    const QString templateText = resolveTemplate(_l10n, _payload.l10nKey);
    // The fallback is used only when the key has no template and there is fallback text; otherwise
    // a key without a template is itself parsed as the template.
    _plain = templateText == _payload.l10nKey && !_payload.plainText.isEmpty();
    _spans = _plain ? QList<SystemSpan>{SystemSpan{_payload.plainText, -1, false}}
                    : buildArgSpans(templateText, _payload.args);

    QFont f = font();
    // The label's font is forced to 12 px, keeping the widget's font family.
    f.setPixelSize(kTextPx);
    _label->setFont(f);
    // Texts come from other people: every piece is escaped before it becomes rich text. Rich text
    // folds white space, which would eat the space a template keeps beside a dropped placeholder and
    // the spaces and line breaks inside names: the paragraph keeps them as written.
    QString html = QStringLiteral("<p style=\"white-space:pre-wrap; line-height:140%; margin:0; color:%1;\">")
                       .arg(t.onSurfaceVariant.name());
    for (const SystemSpan& s : _spans) {
        QString piece = s.text.toHtmlEscaped();
        // Tappable pieces become anchors in the link colour, bold and without underline, carrying
        // the argument index in the href.
        if (s.tappable) {
            piece = QStringLiteral(
                        "<a href=\"%1%2\" style=\"color:%3; font-weight:700; text-decoration:none;\">%4</a>")
                        .arg(kLinkScheme)
                        .arg(s.argIndex)
                        .arg(t.link.name(), piece);
        }
        html += piece;
    }
    html += QStringLiteral("</p>");
    _label->setTextFormat(Qt::RichText);
    _label->setText(html);
    // Plain fallback text is left-aligned; templated messages are centred.
    _label->setAlignment(_plain ? (Qt::AlignLeading | Qt::AlignVCenter) : Qt::AlignCenter);
}

void SystemMessageView::onElementTap(int index) {
    // Indexes outside the arguments are ignored. A user tap needs a non-empty id and an installed
    // opener; a link is only logged; a toast needs its meta; other types, though drawn tappable,
    // do nothing.
    if (index < 0 || index >= _payload.args.size()) {
        return;
    }
    const SystemElementEntity& element = _payload.args[index];
    if (element.type == QLatin1String("user")) {
        const QString userId = element.meta && element.meta->userId ? *element.meta->userId : QString();
        if (!userId.isEmpty() && userOpener()) {
            userOpener()(this, userId, element.text);
        }
    } else if (element.type == QLatin1String("link")) {
        qCDebug(lcSystemMessage).noquote()
            << QStringLiteral("opening link: ") + element.url.value_or(QString());
    } else if (element.type == QLatin1String("toast")) {
        if (element.meta && element.meta->toast) {
            showToastDialog(*element.meta->toast);
        }
    }
}

void SystemMessageView::showToastDialog(const ToastMeta& toast) {
    AlertDialog::Spec spec;
    // A title key goes through the same template lookup, so an unknown key shows as its own text;
    // without a key the generic notice title is used.
    spec.title = toast.titleL10nKey ? resolveTemplate(_l10n, *toast.titleL10nKey) : _l10n.noticeTitle();
    spec.body = toast.contentText.value_or(QString());
    spec.bodySize = kNoticeBodyPx;
    // One confirm action that just closes the dialog; the body is the toast's content or empty.
    spec.actions = {DialogAction{_l10n.confirm(), QVariant(), Button::Kind::Text, QStringLiteral("confirm")}};
    AlertDialog::show(this, spec);
}
