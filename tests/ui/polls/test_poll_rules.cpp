// The poll screens' rules without pixels: the form's labels, budgets and request; the card's state,
// counts and taps; the details' voter pages.
#include <gtest/gtest.h>

#include <QDateTime>

#include "l10n/current_localizations.h"
#include "pages/polls/poll_detail_state.h"
#include "pages/polls/poll_form_state.h"
#include "qstring_printer.h"
#include "util/mixed_length_formatter.h"
#include "widgets/polls/poll_card_model.h"

namespace {

// A fixed clock passed as "now" to every submission and model, so close times can be checked as
// exact sums such as kNow + 86'400'000.
constexpr qint64 kNow = 1'800'000'000'000;

// Sets only the title and options, so every other field keeps its default; the close-time test
// relies on that when it expects no description, not anonymous and not multi-select.
PollFormState filled(const QStringList& options, const QString& title = QStringLiteral("Lunch?")) {
    PollFormState s;
    s.title = title;
    s.options = options;
    return s;
}

// Options are named o1 to oN, so parsed(3) gives o1, o2, o3; the import test uses 30 to pass and
// 33 to fail the limit of 32.
PollParsed parsed(int options) {
    PollParsed p;
    p.title = QStringLiteral("Pick");
    for (int i = 0; i < options; ++i) {
        p.options.append(QStringLiteral("o%1").arg(i + 1));
    }
    return p;
}

}  // namespace

TEST(PollFormState, LabelsAreLettersWithoutIAndOThenNumbers) {
    const struct {
        int index;
        const char* label;
    } cases[] = {{0, "A"}, {8, "J"}, {23, "Z"}, {24, "25"}, {31, "32"}};
    for (const auto& c : cases) {
        EXPECT_EQ(PollFormState::optionLabel(c.index), QString::fromLatin1(c.label)) << c.index;
    }
}

// The loop ends when addOption returns false, which happens at 24 options. Removing stops at 2,
// and after "a" is removed "b" is relabelled A.
TEST(PollFormState, AddingStopsAt24AndRemovingAt2AndLabelsFollowThePosition) {
    PollFormState s;
    while (s.addOption()) {
    }
    EXPECT_EQ(s.options.size(), 24);
    EXPECT_FALSE(s.canAddOption());
    s = filled({"a", "b", "c"});
    EXPECT_TRUE(s.removeOption(0));
    EXPECT_FALSE(s.removeOption(0));
    EXPECT_EQ(s.options, QStringList({"b", "c"}));
    EXPECT_EQ(s.submission("g", kNow).poll->options, QStringList({"A. b", "B. c"}));
}

// An empty error together with an empty sent list means no poll and no message, the silent stop
// for a blank title. An emptied option is dropped, but "z" still gets D because labels follow the
// form position. Uniqueness ignores surrounding blanks but not case. The sent title is trimmed.
TEST(PollFormState, SubmissionBuildsTheRequestOrRefusesWithTheRightText) {
    const AppLocalizations& l = l10n();
    const struct {
        const char* name;
        QString title;
        QStringList options;
        QString error;  // empty with no poll: silent stop
        QStringList sent;
    } cases[] = {
        {"empty title", "  ", {"a", "b"}, {}, {}},
        {"gap keeps its letter", " Lunch? ", {"x", "y", "", "z"}, {}, {"A. x", "B. y", "D. z"}},
        {"blanks make no difference", "T", {" x ", "x"}, l.optionsMustBeUnique(), {}},
        {"case does", "T", {"X", "x"}, {}, {"A. X", "B. x"}},
        {"one option", "T", {"only", ""}, l.atLeast2OptionsRequired(), {}},
    };
    for (const auto& c : cases) {
        const auto s = filled(c.options, c.title).submission(QStringLiteral("g1"), kNow);
        EXPECT_EQ(s.error, c.error) << c.name;
        if (c.sent.isEmpty()) {
            EXPECT_FALSE(s.poll) << c.name;
        } else {
            ASSERT_TRUE(s.poll) << c.name;
            EXPECT_EQ(s.poll->options, c.sent) << c.name;
            EXPECT_EQ(s.poll->title, c.title.trimmed()) << c.name;
        }
    }
}

// addOption stops at 24, so more than 32 filled options can only be reached by setting options
// directly, as here. Submission counts them and refuses.
TEST(PollFormState, MoreThan32FilledOptionsAreRefused) {
    QStringList many;
    for (int i = 0; i < 33; ++i) {
        many.append(QString::number(i));
    }
    const auto s = filled(many).submission("g", kNow);
    EXPECT_FALSE(s.poll);
    EXPECT_EQ(s.error, l10n().maxPollOptions32());
}

// With no duration chosen, the close time is one day ahead (86,400,000 ms), and a blank
// description is sent as empty. A custom time equal to now is refused as expired, while one a
// minute later is kept. selectDuration(6) drops the custom time, so the chip reverts and the close
// time becomes kNow + 21,600,000.
TEST(PollFormState, CloseTimeIsADayAheadByDefaultAndAPastCustomTimeIsRefused) {
    PollFormState s = filled({"a", "b"});
    s.description = QStringLiteral("  ");
    auto sub = s.submission("g", kNow);
    ASSERT_TRUE(sub.poll);
    EXPECT_EQ(sub.poll->closeTimeMs, kNow + 86'400'000);
    EXPECT_EQ(sub.poll->description, QString());
    EXPECT_FALSE(sub.poll->anonymous);
    EXPECT_FALSE(sub.poll->multiSelect);

    s.customCloseTime = QDateTime::fromMSecsSinceEpoch(kNow);
    sub = s.submission("g", kNow);
    EXPECT_FALSE(sub.poll);
    EXPECT_EQ(sub.error, l10n().pollExpired());

    s.customCloseTime = QDateTime::fromMSecsSinceEpoch(kNow + 60'000);
    EXPECT_EQ(s.submission("g", kNow).poll->closeTimeMs, kNow + 60'000);
    EXPECT_NE(s.customChipText("Custom"), QStringLiteral("Custom"));
    s.selectDuration(6);
    EXPECT_EQ(s.customChipText("Custom"), QStringLiteral("Custom"));
    EXPECT_EQ(s.submission("g", kNow).poll->closeTimeMs, kNow + 6 * 3'600'000);
}

// Month, day and hour have no leading zero, but minutes always have two digits, so 9:05 rather
// than 9:5.
TEST(PollFormState, TheCustomChipShowsMonthDayHourAndTwoDigitMinutes) {
    PollFormState s;
    s.customCloseTime = QDateTime(QDate(2027, 3, 7), QTime(9, 5));
    EXPECT_EQ(s.customChipText("Custom"), QStringLiteral("3/7 9:05"));
}

// Import may exceed the add limit of 24. Thirty options are taken, labelled up to "30", and adding
// is then blocked. Over 32 returns the error and leaves the options unchanged.
TEST(PollFormState, ImportTakesUpTo32OptionsAndCutsTextsToTheirBudgets) {
    PollFormState s;
    s.anonymous = true;
    EXPECT_EQ(s.applyParsedPoll(parsed(30)), QString());
    EXPECT_EQ(s.options.size(), 30);
    EXPECT_EQ(PollFormState::optionLabel(29), QStringLiteral("30"));
    EXPECT_FALSE(s.canAddOption());
    EXPECT_TRUE(s.anonymous);  // the switches stay as they were

    const QStringList before = s.options;
    EXPECT_EQ(s.applyParsedPoll(parsed(33)), l10n().maxPollOptions32());
    EXPECT_EQ(s.options, before);

    // An emoji costs 6: a title of them is cut on a whole pair.
    PollParsed wide = parsed(2);
    // A title of 100 such characters is cut to 64, within the title budget.
    wide.title = QString(100, QChar(0x4E00));
    // Sixty emoji are 120 UTF-16 units. They are cut to 84 units, that is 42 whole emoji, with no
    // high surrogate left at the end.
    wide.options[0] = QString::fromUtf8("😀").repeated(60);
    ASSERT_EQ(s.applyParsedPoll(wide), QString());
    EXPECT_EQ(s.title.size(), 64);
    EXPECT_LE(MixedLengthFormatter::cost(s.title), PollFormState::kTitleBudget);
    EXPECT_EQ(s.options[0].size(), 84);
    EXPECT_FALSE(s.options[0].back().isHighSurrogate());
    EXPECT_EQ(s.options.size(), 2);
}

// A "closed" status wins over a future time. A time of kNow - 1 counts as expired, and a time of 0
// never expires. Rows and the close button are offered only in the open case, where the viewer is
// the creator.
TEST(PollCardModel, StateCountsAndTaps) {
    PollContent base;
    base.options = {"A. yes", "B. no", "C. maybe"};
    base.creatorId = QStringLiteral("u-owner");
    const struct {
        const char* name;
        QString status;
        qint64 closeTime;
        bool closed, expired, tappable;
    } states[] = {
        {"closed with a future time", "closed", kNow + 1000, true, false, false},
        {"past time, not closed", "", kNow - 1, false, true, false},
        {"no close time", "", 0, false, false, true},
    };
    for (const auto& c : states) {
        PollContent p = base;
        p.status = c.status;
        p.closeTime = c.closeTime;
        const auto m = PollCardModel::make(p, {}, QStringLiteral("u-owner"), kNow);
        EXPECT_EQ(m.closed, c.closed) << c.name;
        EXPECT_EQ(m.expired, c.expired) << c.name;
        EXPECT_EQ(m.rowsTappable, c.tappable) << c.name;
        EXPECT_EQ(m.showClose, c.tappable) << c.name;
    }
    const struct {
        qint64 count, total;
        int percent;
    } shares[] = {{0, 0, 0}, {1, 3, 33}, {2, 3, 67}, {1, 8, 13}, {3, 8, 38}};
    for (const auto& c : shares) {
        EXPECT_EQ(PollCardModel::percentOf(c.count, c.total), c.percent) << c.count << "/" << c.total;
    }
    // A viewer who neither created the poll nor voted in it sees no numbers.
    EXPECT_FALSE(PollCardModel::make(base, {}, "u-x", kNow).showNumbers);
}

// The content has no creatorId, so the sender passed as the second argument becomes the creator,
// and a viewer with that id may close. In a multi-select poll, one own vote stops every tap. A
// single vote gives its row 100%.
TEST(PollCardModel, AnOwnVoteInAMultiSelectPollStopsEveryTapAndTheSenderStandsInForTheCreator) {
    PollContent p;
    p.options = {"A. a", "B. b", "C. c"};
    p.multiSelect = 1;
    p.myVotes = {2};
    p.voteCounts = {{2, 1}};
    p.totalVotes = 1;
    const auto m = PollCardModel::make(p, QStringLiteral("u-sender"), QStringLiteral("u-sender"), kNow);
    EXPECT_TRUE(m.voted);
    EXPECT_FALSE(m.rowsTappable);
    EXPECT_TRUE(m.rows[2].own);
    EXPECT_EQ(m.rows[2].percent, 100);
    EXPECT_EQ(m.rows[0].count, 0);
    EXPECT_EQ(m.creatorId, QStringLiteral("u-sender"));
    EXPECT_TRUE(m.isCreator);
    EXPECT_TRUE(m.showClose);
}

// toggle returns true only when expanding needs a voter request. A failed load keeps nothing, so
// collapsing and expanding again retries. The first 20 of 27 voters set hasMore, and the next 7 at
// offset 20 clear it. In anonymous mode, toggle never asks for voters.
TEST(PollDetailState, VoterPagesAppendAndAFailureStoresNothing) {
    PollDetailState s;
    PollContent p;
    p.options = {"A. a", "B. b"};
    p.voteCounts = {{0, 27}};
    p.totalVotes = 27;
    s.poll = p;
    EXPECT_TRUE(s.toggle(0));
    EXPECT_TRUE(s.beginLoad(0));
    EXPECT_FALSE(s.beginLoad(0));  // one page at a time
    s.failLoad(0);
    EXPECT_FALSE(s.voters.contains(0));
    EXPECT_FALSE(s.toggle(0));  // collapsing
    EXPECT_TRUE(s.toggle(0));   // and expanding again retries
    s.beginLoad(0);
    s.finishLoad(0, 0, QStringList(20, "v"));
    EXPECT_TRUE(s.hasMore.value(0));
    s.beginLoad(0);
    s.finishLoad(0, 20, QStringList(7, "w"));
    EXPECT_EQ(s.voters.value(0).size(), 27);
    EXPECT_FALSE(s.hasMore.value(0));
    EXPECT_FALSE(s.toggle(1));  // another option with no votes asks nothing
    EXPECT_FALSE(s.toggle(1));
    EXPECT_FALSE(s.toggle(0)) << "held voters are shown without a request";
    s.poll->mode = QStringLiteral("anonymous");
    s.voters.clear();
    s.expandedOption.reset();
    EXPECT_FALSE(s.toggle(0));
}
