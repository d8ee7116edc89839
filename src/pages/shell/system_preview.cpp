/*
 * Renders a system-message preview that the core wrote in English in another language. Each
 * English template is compiled once into an anchored pattern with one lazy capture per
 * placeholder. A preview is tried against these patterns in template-key order. The captured texts
 * then become text arguments of the same template resolved in the target language. Empty previews,
 * English, and previews that match no template are returned unchanged.
 */
#include "pages/shell/system_preview.h"

#include <QList>
#include <QRegularExpression>

#include <vector>

#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "widgets/system_message_view.h"

namespace {

// One template as the core writes its fallback: the English text with each placeholder taken by
// whatever argument text stands there.
struct EnglishForm {
    QString key;
    QString literal;  // its longest piece of plain text, which a preview must hold to be tried
    QRegularExpression whole;
    QList<int> argAt;  // capture group i + 1 holds argument argAt[i]
};

const std::vector<EnglishForm>& englishForms() {
    // Built on the first call and kept for the process, always from the English localizations,
    // whatever the current language is.
    static const std::vector<EnglishForm> forms = [] {
        // Matches a placeholder such as "{1}" and captures its number.
        static const QRegularExpression mark(QStringLiteral("\\{(\\d+)\\}"));
        const AppLocalizations& english = localizationsForLocale(AppLocale(QStringLiteral("en")));
        std::vector<EnglishForm> out;
        for (const QString& key : AppLocalizations::templateKeys()) {
            const QString text = SystemMessageView::resolveTemplate(english, key);
            EnglishForm form;
            form.key = key;
            // For a template "{0} joined", the pattern is \A, (.*?), the escaped " joined" and \z,
            // with literal " joined" and argAt [0]. The anchors make a match cover the whole
            // preview.
            QString pattern = QStringLiteral("\\A");
            qsizetype at = 0;
            const auto addLiteral = [&](const QString& piece) {
                pattern += QRegularExpression::escape(piece);
                if (piece.size() > form.literal.size()) {
                    form.literal = piece;
                }
            };
            QRegularExpressionMatchIterator it = mark.globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                addLiteral(text.mid(at, m.capturedStart() - at));
                pattern += QStringLiteral("(.*?)");
                // Placeholder numbers may appear out of order or more than once, so the argument
                // each capture belongs to is recorded.
                form.argAt.append(m.captured(1).toInt());
                at = m.capturedEnd();
            }
            addLiteral(text.mid(at));
            pattern += QStringLiteral("\\z");
            form.whole = QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
            // A template made only of placeholders has no literal, and its pattern could match any
            // preview, so it is left out.
            if (!form.literal.isEmpty()) {
                out.push_back(std::move(form));
            }
        }
        return out;
    }();
    return forms;
}

}  // namespace

namespace SystemPreview {

QString inLanguage(const QString& preview, const AppLocalizations& l10n) {
    if (preview.isEmpty() || l10n.localeName() == QLatin1String("en")) {
        return preview;
    }
    for (const EnglishForm& form : englishForms()) {
        // A cheap substring test before the regex, which runs only on previews that hold the
        // template's longest fixed text.
        if (!preview.contains(form.literal)) {
            continue;
        }
        const QRegularExpressionMatch m = form.whole.match(preview);
        if (!m.hasMatch()) {
            continue;
        }
        QList<SystemElementEntity> args;
        for (int i = 0; i < form.argAt.size(); ++i) {
            const int index = form.argAt[i];
            // Grows the argument list up to the highest placeholder number. Slots no placeholder
            // names stay default entities, and a repeated placeholder keeps its last capture.
            while (args.size() <= index) {
                args.append(SystemElementEntity{});
            }
            args[index].type = QStringLiteral("text");
            args[index].text = m.captured(i + 1);
        }
        QString shown;
        // Only the spans' texts are joined, so the result is plain text.
        for (const SystemSpan& span :
             SystemMessageView::buildArgSpans(SystemMessageView::resolveTemplate(l10n, form.key), args)) {
            shown += span.text;
        }
        // The first template that matches wins, so the order of templateKeys decides between
        // templates that could both match.
        return shown;
    }
    return preview;
}

}  // namespace SystemPreview
