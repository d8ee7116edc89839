#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "libso/core_api_net.h"
#include "util/poll_parser.h"

// The poll form without pixels: the texts of its inputs, the switches and the close time, and the
// rules that turn them into one "net.sendPollChat" request. The page mirrors its inputs here and
// rebuilds from here.
class PollFormState {
public:
    // The add button stops at 24 inputs; an import may bring up to 32, the most a poll takes.
    static constexpr int kMaxInputs = 24;
    static constexpr int kMaxOptions = 32;
    static constexpr int kMinOptions = 2;
    // Weighted budgets (MixedLengthFormatter).
    static constexpr int kTitleBudget = 192;
    static constexpr int kDescriptionBudget = 3072;
    static constexpr int kOptionBudget = 252;
    static constexpr int kDefaultHours = 24;
    // The presets of the close-time chips, in hours.
    static constexpr int kPresetHours[] = {1, 6, 24, 72, 168, 720};

    // The label of the input at `index`: "A" to "Z" without I and O for the first 24, then "25", "26"...
    static QString optionLabel(int index);

    QString title;
    QString description;
    QStringList options{QString(), QString()};
    bool anonymous = false;
    bool multiSelect = false;
    int durationHours = kDefaultHours;
    std::optional<QDateTime> customCloseTime;

    bool canAddOption() const { return options.size() < kMaxInputs; }
    // Adds an empty input at the end; false at 24 or more.
    bool addOption();
    bool canRemoveOption() const { return options.size() > kMinOptions; }
    // Removes the input at `index` (the ones after it take the next labels); false with 2 or fewer.
    bool removeOption(int index);

    // A preset chip: its hours, and no custom time any more.
    void selectDuration(int hours);
    bool isPresetSelected(int hours) const { return !customCloseTime && durationHours == hours; }
    // The custom chip's text: `customLabel` while none is set, else "M/d H:mm" of the custom time.
    QString customChipText(const QString& customLabel) const;

    // Fills the form from an imported poll: title, description and one input per option, each cut to
    // its budget, then empty inputs up to 2. More than 32 options change nothing and answer the
    // catalogue's "at most 32" text; otherwise the empty text.
    QString applyParsedPoll(const PollParsed& poll);

    // What a press on Create does: a request, or a text to show (the empty text with no request: an
    // empty title, which stops without a word).
    struct Submission {
        std::optional<CoreApi::Net::Poll> poll;
        QString error;
    };
    Submission submission(const QString& localGroupId, qint64 nowMs) const;

    // Cuts `text` to a weighted budget, never through a surrogate pair.
    static QString cut(const QString& text, int budget);
};
