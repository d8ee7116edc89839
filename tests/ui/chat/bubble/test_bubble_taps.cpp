/*
 * Checks BubbleTaps, which turns a point on a laid-out message row into an Action and the data
 * that action needs, with no widget involved. Each table case starts from the hand-made geometry
 * of row(). Its shape lambda adds or changes parts. tapAt then gets that geometry, the message,
 * its parsed content, the point and the view flags, and the returned Tap must equal the expected
 * one in every field. Separate tests cover singleTap, which decides once the double-tap wait is
 * over, longPress, which picks the menu or multi-select, and dragStartsAt.
 */
#include <gtest/gtest.h>

#include <functional>

#include "bubble_samples.h"
#include "pages/chat/bubble/bubble_taps.h"

using namespace bubble_samples;
using BubbleTaps::Action;
using Mode = BubbleGeometry::Mode;

namespace {

// Shared send time for every sample message, so no case depends on the test clock.
constexpr qint64 kAt = 1'700'000'000'000;

// A row laid out by hand: the bubble with its content inside, the status mark beside it, the time
// line under it. Each case adds the parts it taps.
BubbleGeometry row(BubbleRules::Kind kind) {
    BubbleGeometry g;
    g.kind = kind;
    // Coordinates the cases rely on: the bubble spans x 0..199 and y 0..99, and the content leaves
    // 10 px of padding (x 10..189, y 10..89). The status mark (x 210..229) sits right of the
    // bubble and the time line (y 105..119) sits below it, so taps on either never fall inside the
    // bubble.
    g.bubble = QRect(0, 0, 200, 100);
    g.content = QRect(10, 10, 180, 80);
    g.statusMark = QRect(210, 80, 20, 20);
    g.timeLine = QRect(10, 105, 100, 15);
    return g;
}

// Marks the sample as sent by kMe with the given status. The status-mark cases use it to tell a
// "failed" send from a "sent" one.
Message own(Message m, const QString& status) {
    m.senderId = kMe;
    m.status = status;
    return m;
}

// A media sample. A positive burnTtl adds "burn_ttl" to the content, and zero leaves the content
// empty. Only "done" assets get a file id ("f-1"), so in the drag test "done" is the only state
// that counts as downloaded.
Message asset(const QString& type, const QString& assetStatus, int burnTtl = 0) {
    Message m = message(type, burnTtl > 0 ? QJsonObject{{"burn_ttl", burnTtl}} : QJsonObject{}, kAt);
    m.assetStatus = assetStatus;
    m.assetFileId = assetStatus == QLatin1String("done") ? QStringLiteral("f-1") : QString();
    return m;
}

// A text with a 7-second burn_ttl. Its cases expect that same 7 to come back in Tap::burnTtl.
Message burnText() {
    return message("text", QJsonObject{{"text", "soon gone"}, {"burn_ttl", 7}}, kAt);
}

Message contactCard() {
    return message("contact",
                   QJsonObject{{"contact", QJsonObject{{"user_id", "u-card"}, {"nickname", "Card"}}}}, kAt);
}

// The preview's url is given separately from the address in the text, so one case can make them
// agree and another can make them differ.
Message linkText(const QString& previewUrl) {
    return message("text",
                   QJsonObject{{"text", "see https://example.org/a"},
                               {"link_preview", QJsonObject{{"url", previewUrl}, {"title", "A"}}}},
                   kAt);
}

// Flags for a picture: imageView means a picture view exists, shown means it displays the picture
// rather than a placeholder, and gallery means a tap may open the gallery.
BubbleTaps::Views pictureViews(bool shown, bool gallery) {
    BubbleTaps::Views v;
    v.imageView = true;
    v.pictureShown = shown;
    v.opensGallery = gallery;
    return v;
}

// A Tap with only its action set. Every other field stays at its default, and because the table
// compares whole Taps, tapAt must leave those fields at their defaults too.
BubbleTaps::Tap expect(Action action) {
    BubbleTaps::Tap tap;
    tap.action = action;
    return tap;
}

// Like expect(), but fill() then sets the payload the action carries, such as an emoji, a url or a
// burn time.
BubbleTaps::Tap with(Action action, const std::function<void(BubbleTaps::Tap&)>& fill) {
    BubbleTaps::Tap tap = expect(action);
    fill(tap);
    return tap;
}

struct TapCase {
    const char* name;
    Message message;
    // Left empty when the plain row is enough.
    std::function<void(BubbleGeometry&)> shape;  // the parts beyond the plain row
    QPoint pos;
    // Default-constructed in most cases, which means no view is shown for the message.
    BubbleTaps::Views views;
    BubbleTaps::Tap expected;
};

// gtest calls this to name a failing parameter, so failures show the case's name instead of a byte
// dump of the struct.
void PrintTo(const TapCase& c, std::ostream* os) {
    *os << c.name;
}

class BubbleTapRouting : public ::testing::TestWithParam<TapCase> {};

// A point inside the content box (x 10..189, y 10..89) and clear of every optional part the cases
// add, except where a case places a part over it on purpose.
const QPoint kOnContent(50, 50);

}  // namespace

TEST_P(BubbleTapRouting, Table) {
    const TapCase& c = GetParam();
    // The geometry's kind comes from the message itself, so each case only needs to pick the
    // message.
    BubbleGeometry g = row(BubbleRules::kindOf(c.message));
    if (c.shape) {
        c.shape(g);
    }
    // The parsed content is passed alongside the message, so tapAt reads payload fields such as
    // the contact, link preview or burn time from it.
    const BubbleTaps::Tap tap = BubbleTaps::tapAt(g, c.message, c.message.parsedContent(), c.pos, c.views);
    // Comparing the actions first gives a readable failure when the wrong action is chosen, before
    // the whole-Tap comparison, which also covers the payload fields.
    EXPECT_EQ(tap.action, c.expected.action) << c.name;
    EXPECT_EQ(tap, c.expected) << c.name;
}

// Each case is one routing rule. The last argument turns the case's name into a gtest-legal
// parameter name.
INSTANTIATE_TEST_SUITE_P(Cases, BubbleTapRouting,
                         ::testing::
                             Values(TapCase{"system row opens its detail",
                                            message("system", {}, kAt),
                                            [](BubbleGeometry& g) { g.mode = Mode::System; },
                                            QPoint(500, 500),
                                            {},
                                            expect(Action::messageDetail)},
                                    TapCase{"compact cover starts the burn",
                                            burnText(),
                                            [](BubbleGeometry& g) {
                                                // In compact-cover mode only the cover answers a
                                                // tap. Here (5,5) falls inside the cover at x 0..59,
                                                // y 0..29.
                                                g.mode = Mode::CompactCover;
                                                g.cover = QRect(0, 0, 60, 30);
                                            },
                                            QPoint(5, 5),
                                            {},
                                            with(Action::markBurnRead, [](auto& t) { t.burnTtl = 7; })},
                                    TapCase{"beside the compact cover nothing",
                                            burnText(),
                                            [](BubbleGeometry& g) {
                                                // kOnContent at y 50 lies below the cover's last row
                                                // (29), so the same message gives none even though
                                                // the point is on the content.
                                                g.mode = Mode::CompactCover;
                                                g.cover = QRect(0, 0, 60, 30);
                                            },
                                            kOnContent,
                                            {},
                                            expect(Action::none)},
                                    TapCase{"failed mark opens the failure sheet",
                                            own(text("x", kAt), "failed"),
                                            {},
                                            QPoint(215, 85),
                                            {},
                                            expect(Action::failureSheet)},
                                    TapCase{"sent mark opens the detail",
                                            own(text("x", kAt), "sent"),
                                            {},
                                            QPoint(215, 85),
                                            {},
                                            expect(Action::messageDetail)},
                                    TapCase{"time line opens the detail",
                                            text("x", kAt),
                                            {},
                                            QPoint(20, 110),
                                            {},
                                            expect(Action::messageDetail)},
                                    TapCase{
                                        "signature mark opens the detail",
                                        text("x", kAt),
                                        [](BubbleGeometry& g) { g.signatureMark = QRect(120, 105, 14, 14); },
                                        QPoint(125, 110),
                                        {},
                                        expect(Action::messageDetail)},
                                    TapCase{"gone row does nothing",
                                            text("x", kAt),
                                            [](BubbleGeometry& g) { g.mode = Mode::Gone; },
                                            kOnContent,
                                            {},
                                            expect(Action::none)},
                                    TapCase{"cover of a burn video reveals it",
                                            asset("video", "done", 5),
                                            [](BubbleGeometry& g) { g.cover = g.content; },
                                            kOnContent,
                                            {},
                                            expect(Action::revealBurnVideo)},
                                    TapCase{"cover of a burn picture starts the burn",
                                            asset("image", "done", 5),
                                            [](BubbleGeometry& g) { g.cover = g.content; }, kOnContent,
                                            pictureViews(true, true),
                                            with(Action::markBurnRead, [](auto& t) { t.burnTtl = 5; })},
                                    // The quote lies within the content: it wins the tap.
                                    TapCase{"quote jumps",
                                            text("x", kAt),
                                            [](BubbleGeometry& g) { g.quote = QRect(10, 10, 180, 30); },
                                            QPoint(20, 20),
                                            {},
                                            expect(Action::quote)},
                                    TapCase{
                                        "reaction chip toggles its emoji",
                                        text("x", kAt),
                                        [](BubbleGeometry& g) {
                                            // Chips and chipData pair by index. The point (45,95)
                                            // hits the second chip (x 40..59, y 92..99), so the
                                            // expected emoji is that of the second data entry.
                                            g.chips = {QRect(10, 92, 20, 8), QRect(40, 92, 20, 8)};
                                            g.chipData = {{QStringLiteral("👍"), 1, false},
                                                          {QStringLiteral("🎉"), 2, true}};
                                        },
                                        QPoint(45, 95),
                                        {},
                                        with(
                                            Action::reaction,
                                            [](auto& t) { t.emoji = QStringLiteral("🎉"); })},
                                    TapCase{"expand link expands",
                                            text("x", kAt),
                                            [](BubbleGeometry& g) { g.expandLink = QRect(10, 80, 60, 10); },
                                            QPoint(15, 85),
                                            {},
                                            expect(Action::toggleExpand)},
                                    TapCase{"link card opens the address the text spells",
                                            linkText("https://example.org/a"),
                                            [](BubbleGeometry& g) { g.linkCard = QRect(10, 60, 180, 30); },
                                            QPoint(20, 70),
                                            {},
                                            with(Action::openUrl,
                                                 [](auto& t) {
                                                     // The preview's url matches the address written in
                                                     // the text, so that address is the one opened.
                                                     t.url = QStringLiteral("https://example.org/a");
                                                 })},
                                    TapCase{"link card of a forged preview opens nothing",
                                            linkText("https://elsewhere.example/"),
                                            [](BubbleGeometry& g) { g.linkCard = QRect(10, 60, 180, 30); },
                                            QPoint(20, 70),
                                            {},
                                            expect(Action::none)},
                                    TapCase{"outside the bubble nothing",
                                            text("x", kAt),
                                            {},
                                            QPoint(150, 130),
                                            {},
                                            expect(Action::none)},
                                    TapCase{"file downloading waits",
                                            asset("file", "downloading"),
                                            {},
                                            kOnContent,
                                            {},
                                            expect(Action::none)},
                                    TapCase{"file failed downloads again",
                                            asset("file", "failed"),
                                            {},
                                            kOnContent,
                                            {},
                                            expect(Action::downloadAgain)},
                                    TapCase{"file not fetched downloads",
                                            asset("file", "none"),
                                            {},
                                            kOnContent,
                                            {},
                                            expect(Action::downloadAgain)},
                                    TapCase{
                                        "file downloaded opens",
                                        asset("file", "done"),
                                        {},
                                        kOnContent,
                                        {},
                                        expect(Action::openFile)},
                                    TapCase{"contact card opens the user",
                                            contactCard(),
                                            {},
                                            kOnContent,
                                            {},
                                            with(Action::openUser,
                                                 [](auto& t) {
                                                     // Both the user id and the nickname come from the
                                                     // contact object in the message content.
                                                     t.userId = QStringLiteral("u-card");
                                                     t.name = QStringLiteral("Card");
                                                 })},
                                    TapCase{"picture opens the gallery",
                                            asset("image", "done"),
                                            {},
                                            kOnContent,
                                            pictureViews(true, true),
                                            expect(Action::openGallery)},
                                    // While messages are chosen the chat offers no gallery: the view's own
                                    // tap.
                                    TapCase{"picture without a gallery",
                                            asset("image", "done"),
                                            {},
                                            kOnContent,
                                            pictureViews(true, false),
                                            expect(Action::imageView)},
                                    TapCase{"placeholder retries through its view",
                                            asset("image", "failed"),
                                            {},
                                            kOnContent,
                                            pictureViews(false, true),
                                            expect(Action::imageView)},
                                    TapCase{
                                        "burn picture opens alone and burns",
                                        asset("image", "done", 5),
                                        {},
                                        kOnContent,
                                        pictureViews(true, true),
                                        with(Action::imageView,
                                             [](auto& t) {
                                                 // With no cover on a burn picture, the tap goes to
                                                 // the picture view, and the same Tap also asks for
                                                 // the burn read with the message's 5 seconds.
                                                 t.alsoMarkBurnRead = true;
                                                 t.burnTtl = 5;
                                             })},
                                    TapCase{"picture without a view",
                                            asset("image", "done"),
                                            {},
                                            kOnContent,
                                            {},
                                            expect(Action::none)},
                                    TapCase{"video plays in its view",
                                            asset("video", "done"),
                                            {},
                                            kOnContent,
                                            [] {
                                                // Only videoShown is set. Nothing else about the
                                                // video view matters for this route.
                                                BubbleTaps::Views v;
                                                v.videoShown = true;
                                                return v;
                                            }(),
                                            expect(Action::videoView)},
                                    TapCase{"hidden video view waits for a second tap",
                                            asset("video", "done"),
                                            {},
                                            kOnContent,
                                            {},
                                            expect(Action::awaitDoubleTap)},
                                    TapCase{"voice play button",
                                            asset("voice", "done"),
                                            {},
                                            QPoint(30, 50),
                                            [] {
                                                // voiceControl is a width: x 30 lands inside a
                                                // 36-wide control band whether it is counted from
                                                // the bubble's edge (0) or the content's (10).
                                                BubbleTaps::Views v;
                                                v.voiceControl = 36;
                                                return v;
                                            }(),
                                            expect(Action::voiceControl)},
                                    TapCase{"voice beside its button waits for a second tap",
                                            asset("voice", "done"),
                                            {},
                                            QPoint(60, 50),
                                            [] {
                                                // x 60 lies beyond the 36-wide band from either
                                                // edge, so the tap falls through to the ordinary
                                                // content route.
                                                BubbleTaps::Views v;
                                                v.voiceControl = 36;
                                                return v;
                                            }(),
                                            expect(Action::awaitDoubleTap)},
                                    TapCase{"text waits for a second tap",
                                            text("x", kAt),
                                            {},
                                            kOnContent,
                                            {},
                                            expect(Action::awaitDoubleTap)},
                                    // A burn text has no double tap: the tap itself starts the burn.
                                    TapCase{"burn text burns at once",
                                            burnText(),
                                            {},
                                            kOnContent,
                                            {},
                                            with(Action::markBurnRead, [](auto& t) { t.burnTtl = 7; })}),
                         [](const auto& info) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so every other character becomes '_', as in "quote
                             // jumps" to "quote_jumps". The cast keeps std::isalnum away from
                             // negative char values.
                             std::string n = info.param.name;
                             for (char& ch : n) {
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return n;
                         });

// singleTap is what a content tap turns into once no second tap came.
TEST(BubbleTapRouting, SingleTapAfterTheDoubleTapWait) {
    // A plain text then opens the menu, while a shown picture has already been handled by its view
    // and does nothing more.
    EXPECT_EQ(BubbleTaps::singleTap(text("x", kAt)).action, Action::menu);
    EXPECT_EQ(BubbleTaps::singleTap(asset("image", "done")).action, Action::none);
    // A burn video counts itself once played; any other burn message starts on the tap.
    EXPECT_EQ(BubbleTaps::singleTap(asset("video", "done", 5)).action, Action::none);
    // A burn file starts its burn on the tap and carries its own 9 seconds.
    const auto burn = BubbleTaps::singleTap(asset("file", "done", 9));
    EXPECT_EQ(burn.action, Action::markBurnRead);
    EXPECT_EQ(burn.burnTtl, 9);
}

// A long press opens the menu only when the row has one. System rows, compact covers, recalled
// messages and burn texts switch to choosing rows instead.
TEST(BubbleTapRouting, LongPressOpensTheMenuOrChoosesRowsWithoutOne) {
    const BubbleGeometry plain = row(BubbleRules::Kind::Text);
    BubbleGeometry compact = plain;
    // Same box as the plain row: only the mode differs, so the mode alone makes the difference.
    compact.mode = Mode::CompactCover;
    Message recalled = text("x", kAt);
    recalled.status = QStringLiteral("recalled");
    EXPECT_EQ(BubbleTaps::longPress(plain, text("x", kAt)).action, Action::menu);
    EXPECT_EQ(BubbleTaps::longPress(plain, asset("image", "done")).action, Action::menu);
    EXPECT_EQ(BubbleTaps::longPress(plain, message("system", {}, kAt)).action, Action::multiSelect);
    EXPECT_EQ(BubbleTaps::longPress(compact, text("x", kAt)).action, Action::multiSelect);
    EXPECT_EQ(BubbleTaps::longPress(plain, recalled).action, Action::multiSelect);
    EXPECT_EQ(BubbleTaps::longPress(plain, burnText()).action, Action::multiSelect);
}

// A drag out needs a downloaded, non-burn asset and must start on the content box itself.
TEST(BubbleTapRouting, DragOutStartsOnADownloadedContentOnly) {
    const BubbleGeometry g = row(BubbleRules::Kind::Image);
    EXPECT_TRUE(BubbleTaps::dragStartsAt(g, asset("image", "done"), kOnContent));
    EXPECT_TRUE(BubbleTaps::dragStartsAt(g, asset("file", "done"), kOnContent));
    // (195,95) lies inside the bubble but right of and below the content (x up to 189, y up to
    // 89), in its padding.
    EXPECT_FALSE(BubbleTaps::dragStartsAt(g, asset("image", "done"), QPoint(195, 95)));  // the padding
    EXPECT_FALSE(BubbleTaps::dragStartsAt(g, asset("image", "downloading"), kOnContent));
    // A burn picture, although downloaded, never leaves by drag.
    EXPECT_FALSE(BubbleTaps::dragStartsAt(g, asset("image", "done", 5), kOnContent));  // a burn picture
    EXPECT_FALSE(BubbleTaps::dragStartsAt(g, text("x", kAt), kOnContent));
}
