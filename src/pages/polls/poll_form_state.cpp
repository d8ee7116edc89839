/*
 * Holds the poll form's editable values and turns them into either a poll request or an error
 * text. The page edits the inputs with addOption and removeOption, and picks a close time with
 * selectDuration or customCloseTime. It may also fill everything at once from an import with
 * applyParsedPoll. Finally it calls submission, which reads every field and changes none.
 */
#include "pages/polls/poll_form_state.h"

#include <QSet>

#include "l10n/current_localizations.h"
#include "util/mixed_length_formatter.h"

namespace {

const QString kLetters = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");

}  // namespace

// Indexes past the letter table fall back to one-based numbers, so index 24 gives "25".
QString PollFormState::optionLabel(int index) {
    if (index >= 0 && index < kLetters.size()) {
        return kLetters.at(index);
    }
    return QString::number(index + 1);
}

bool PollFormState::addOption() {
    if (!canAddOption()) {
        return false;
    }
    options.append(QString());
    return true;
}

bool PollFormState::removeOption(int index) {
    if (!canRemoveOption() || index < 0 || index >= options.size()) {
        return false;
    }
    options.removeAt(index);
    return true;
}

void PollFormState::selectDuration(int hours) {
    durationHours = hours;
    customCloseTime.reset();
}

// Only the minutes are zero-padded, so 9:05 on 3 March shows as "3/3 9:05".
QString PollFormState::customChipText(const QString& customLabel) const {
    if (!customCloseTime) {
        return customLabel;
    }
    const QDateTime& t = *customCloseTime;
    return QStringLiteral("%1/%2 %3:%4")
        .arg(t.date().month())
        .arg(t.date().day())
        .arg(t.time().hour())
        .arg(t.time().minute(), 2, 10, QLatin1Char('0'));
}

QString PollFormState::cut(const QString& text, int budget) {
    return MixedLengthFormatter(budget).applyBudget({}, TextEditingValue{text, 0, 0, -1, -1}).text;
}

QString PollFormState::applyParsedPoll(const PollParsed& poll) {
    // The check comes before any assignment, so an oversized import leaves the title, description
    // and inputs untouched.
    if (poll.options.size() > kMaxOptions) {
        return l10n().maxPollOptions32();
    }
    title = cut(poll.title, kTitleBudget);
    description = cut(poll.description, kDescriptionBudget);
    options.clear();
    for (const QString& option : poll.options) {
        options.append(cut(option, kOptionBudget));
    }
    // Padding keeps at least two inputs, the same floor that canRemoveOption keeps.
    while (options.size() < kMinOptions) {
        options.append(QString());
    }
    return {};
}

PollFormState::Submission PollFormState::submission(const QString& localGroupId, qint64 nowMs) const {
    Submission out;
    const QString trimmedTitle = title.trimmed();
    if (trimmedTitle.isEmpty()) {
        return out;
    }
    QStringList entries;
    QSet<QString> seen;
    bool duplicate = false;
    // Empty inputs are skipped but still use up their label, because the label comes from the
    // input's index: inputs "x", "", "y" give "A. x" and "C. y". Duplicates compare the trimmed
    // text exactly, case included.
    for (int i = 0; i < options.size(); ++i) {
        const QString text = options[i].trimmed();
        if (text.isEmpty()) {
            continue;
        }
        if (seen.contains(text)) {
            duplicate = true;
        }
        seen.insert(text);
        entries.append(optionLabel(i) + QStringLiteral(". ") + text);
    }
    // The count sees only filled, trimmed inputs and is checked first, so a single filled input
    // reports too few options before anything else is checked.
    if (entries.size() < kMinOptions) {
        out.error = l10n().atLeast2OptionsRequired();
        return out;
    }
    if (duplicate) {
        out.error = l10n().optionsMustBeUnique();
        return out;
    }
    if (entries.size() > kMaxOptions) {
        out.error = l10n().maxPollOptions32();
        return out;
    }
    // A preset counts from nowMs, so 24 hours adds 86,400,000 ms. A custom time replaces the
    // preset and must lie after nowMs.
    qint64 closeTime = nowMs + static_cast<qint64>(durationHours) * 3600000;
    if (customCloseTime) {
        closeTime = customCloseTime->toMSecsSinceEpoch();
        if (closeTime <= nowMs) {
            out.error = l10n().pollExpired();
            return out;
        }
    }
    CoreApi::Net::Poll poll;
    poll.localGroupId = localGroupId;
    poll.title = trimmedTitle;
    poll.description = description.trimmed();
    poll.options = entries;
    poll.anonymous = anonymous;
    poll.multiSelect = multiSelect;
    poll.closeTimeMs = closeTime;
    out.poll = poll;
    return out;
}
