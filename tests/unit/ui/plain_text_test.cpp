/*
 * Checks that text from outside the app reaches the screen as plain text, and that long texts are
 * cut to a bounded length. The OutsideText suite passes each Outside sample through an AlertDialog
 * built from a Spec, through PlainText::toolTip and through a StyledLabel. For each one it
 * compares what Qt would show with the raw text. The PlainTextCut suite feeds Cut rows to
 * PlainText::cut, and a separate test checks the default cut length and that tooltips are bounded
 * too.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <memory>
#include <ostream>

#include "ui/alert_dialog.h"
#include "ui/plain_text.h"
#include "ui/styled_label.h"

namespace {

// Texts a peer, a server or the network configuration can put on screen. Rich text would load the
// image from any path it names (reading /dev/zero until memory runs out, hanging on a FIFO).
struct Outside {
    // name becomes the generated test's suffix and its printed form; text is the raw UTF-8 that
    // gets shown.
    const char* name;
    const char* text;
};

// When a case fails, gtest prints only the sample's name instead of the bytes of the struct.
void PrintTo(const Outside& o, std::ostream* os) {
    *os << o.name;
}

class OutsideText : public ::testing::TestWithParam<Outside> {
protected:
    // Decodes the sample as UTF-8 on each call, so every check compares against the same text as a
    // QString.
    QString text() const { return QString::fromUtf8(GetParam().text); }
};

// What Qt would draw of a tooltip: its text after the rich-text rules, when it takes it as rich.
QString shownTooltip(const QString& tip) {
    // Qt::mightBeRichText is the guess Qt applies before rendering a tooltip as HTML. A tip that
    // passes it is parsed, so "<b>bold</b> text" would come back as "bold text" and fail the
    // equality in the test.
    QString shown = Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
    // toPlainText marks line and paragraph breaks with Unicode separators. They are turned back
    // into '\n' so a sample like TwoLines compares equal.
    return shown.replace(QChar::LineSeparator, QLatin1Char('\n'))
        .replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// Answers whether Qt, taking the tip as rich text, would keep an image element and so try to read
// its source.
bool loadsResources(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) {
        return false;
    }
    QTextDocument doc;
    doc.setHtml(tip);
    // The parsed document is serialised again, so an image shows up here only if the parser
    // accepted the element, however its attributes were written.
    return doc.toHtml().contains(QStringLiteral("<img"));
}

TEST_P(OutsideText, DialogTitleAndBodyShowItAsPlainText) {
    AlertDialog::Spec spec;
    spec.title = text();
    spec.body = text();
    // The unique_ptr deletes the built dialog, and its labels with it, when the test ends.
    std::unique_ptr<QWidget> box(AlertDialog::build(spec));
    // Both labels are looked up by object name, so renaming either one makes this test fail with a
    // null label.
    for (const char* name : {"dialogTitle", "dialogBody"}) {
        auto* label = box->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        // The format must be PlainText rather than AutoText. Under AutoText the label would apply
        // the same rich-text guess and render the markup samples.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
        EXPECT_EQ(label->text(), text()) << name;
    }
}

TEST_P(OutsideText, ATooltipShowsExactlyTheTextAndLoadsNothing) {
    // Whatever toolTip does to the string, the tooltip must show exactly the input and must parse
    // to no image.
    const QString tip = PlainText::toolTip(text());
    EXPECT_EQ(shownTooltip(tip), text());
    EXPECT_FALSE(loadsResources(tip));
}

TEST_P(OutsideText, StyledLabelsArePlainText) {
    // The style callback is only needed to construct the label; the test checks its format, not
    // its text.
    StyledLabel label(text(), [](const ThemeTokens& t) { return t.bodyMedium; });
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

// Each sample's name becomes a test name suffix, so names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Texts, OutsideText,
    ::testing::Values(Outside{"ImageOfADevice", "99.<img src=\"/dev/zero\">"},
                      Outside{"ImageUnquoted", "<img src=/dev/zero>"}, Outside{"Bold", "<b>bold</b> text"},
                      Outside{"Link", "<a href=\"https://x.example\">tap</a>"},
                      Outside{"Entity", "fish &amp; chips"}, Outside{"Html", "<html><body>x</body></html>"},
                      Outside{"TwoLines", "Failed: <i>refused</i>\nnode-<u>7</u>"},
                      Outside{"Plain", "Connected"}),
    [](const ::testing::TestParamInfo<Outside>& info) { return std::string(info.param.name); });

// Rows and tooltips cut a text before laying it out; the cut never splits what a reader sees as one
// character.
struct Cut {
    const char* name;
    QString text;
    // max counts UTF-16 code units. In SurrogatePairKeptWhole, "ab" plus a two-unit character with
    // max 3 keeps only "ab", because taking three units would split the pair.
    qsizetype max;
    QString expected;
};

void PrintTo(const Cut& c, std::ostream* os) {
    *os << c.name;
}

class PlainTextCut : public ::testing::TestWithParam<Cut> {};

TEST_P(PlainTextCut, CutsOnGraphemeBoundaries) {
    // The expected value is what stays when the text is cut at max units and any character that
    // would be split there is dropped whole.
    EXPECT_EQ(PlainText::cut(GetParam().text, GetParam().max), GetParam().expected);
}

const QString kFamily =
    QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");

// In CombiningMarkKeptWithItsLetter, 'e' plus U+0301 is one character to a reader, so max 2 keeps
// only "a". In EmojiSequenceKeptWhole the expected "x" shows the joined sequence is dropped rather
// than split. NothingFits shows that max 0 gives a null QString.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlainTextCut,
    ::testing::Values(
        Cut{"ShortStays", QStringLiteral("hello"), 10, QStringLiteral("hello")},
        Cut{"ExactStays", QStringLiteral("hello"), 5, QStringLiteral("hello")},
        Cut{"LongIsCut", QStringLiteral("abcdefgh"), 3, QStringLiteral("abc")},
        Cut{"SurrogatePairKeptWhole", QStringLiteral("ab") + QString::fromUtf8("\xF0\x9F\x98\x80"), 3,
            QStringLiteral("ab")},
        Cut{"CombiningMarkKeptWithItsLetter", QStringLiteral("ae\u0301z"), 2, QStringLiteral("a")},
        Cut{"EmojiSequenceKeptWhole", QStringLiteral("x") + kFamily + QStringLiteral("y"), 4,
            QStringLiteral("x")},
        Cut{"NothingFits", QStringLiteral("abc"), 0, QString()}),
    [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

TEST(PlainTextCutHuge, AMegabyteOfOneWordBecomesAShortLine) {
    // Six million units of one unbroken word, so no space or line break offers an earlier place to
    // cut.
    const QString huge(6 * 1024 * 1024, QLatin1Char('w'));
    // Without a max, cut falls back to PlainText::kShownUnits.
    const QString cut = PlainText::cut(huge);
    EXPECT_EQ(cut.size(), PlainText::kShownUnits);
    // A tooltip may add to the cut text, but it stays within twice kShownUnits.
    EXPECT_LE(PlainText::toolTip(huge).size(), 2 * PlainText::kShownUnits) << "a tooltip is cut too";
}

}  // namespace
