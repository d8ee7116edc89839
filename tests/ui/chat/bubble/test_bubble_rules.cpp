/*
 * Checks the pure bubble rules against a fixed clock: which menu rows a message gets, when a menu
 * opens at all, and the bubble width limits. It also covers time stamps, reply quotes, file icons,
 * resend rules, the order of reaction chips and burn covers and badges. It finishes with the
 * strict JSON reading and formatting of MessageDetail. Messages are timed relative to kNowMs, and
 * file existence is faked so that only the id "f1" is found, so every age- or file-dependent
 * answer is deterministic.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QTimeZone>

#include "bubble_samples.h"
#include "models/record_error.h"
#include "pages/chat/bubble/bubble_rules.h"
#include "pages/chat/bubble/message_detail.h"

using namespace BubbleRules;
using namespace bubble_samples;

namespace {

// A fixed UTC instant. kNowMs is the same instant in epoch milliseconds, and kMin is one minute in
// milliseconds.
const QDateTime kNow = QDateTime(QDate(2026, 12, 15), QTime(14, 30), QTimeZone::utc());
const qint64 kNowMs = kNow.toMSecsSinceEpoch();
constexpr qint64 kMin = 60000;

Message withStatus(Message m, const char* status) {
    m.status = QString::fromLatin1(status);
    return m;
}

// A message of the given type sent by kMe one minute before kNow, with empty text. The default id
// "f1" is the only one the tests' fileExists accepts, so ids such as "missing" or "gone" stand for
// an absent file.
Message media(const char* type, const char* assetStatus = "done", const char* fileId = "f1") {
    Message m = message(QString::fromLatin1(type), QJsonObject{{"text", ""}}, kNowMs - kMin, kMe);
    m.assetStatus = QString::fromLatin1(assetStatus);
    m.assetFileId = QString::fromLatin1(fileId);
    return m;
}

// The sender defaults to kPeer, so the default is a burn text received from the other side.
Message burnText(int ttl, const QString& sender = kPeer) {
    return message(QStringLiteral("text"), QJsonObject{{"text", "secret"}, {"burn_ttl", ttl}}, kNowMs - kMin,
                   sender);
}

using R = MenuRow;

// isMe and multiSelect go into the MenuContext. The expected rows are compared as a list, so their
// order counts as well as their presence.
struct MenuCase {
    const char* name;
    Message message;
    bool isMe;
    bool multiSelect;
    QList<MenuRow> expected;
};

// The age cases bracket the time windows. At 119000 ms an own text still offers Recall and Edit.
// At 2:00 Recall is gone but Edit stays, and at 5:00 both are gone. A timestamp ten minutes ahead
// of now passes both rules.
TEST(BubbleMenuRows, EachRowShowsOnlyWhenItsConditionHolds) {
    Message group = text("in a group", kNowMs - kMin, kMe);
    // Marks the message as a group chat, and the case using it expects no Edit row.
    group.chatType = QStringLiteral("G");
    Message future = text("from the future", kNowMs + 10 * kMin, kMe);
    Message location = message(QStringLiteral("location"), QJsonObject{{"text", "Main St 1"}}, kNowMs - kMin);
    const QList<MenuCase> cases = {
        {"own text, 1:59 old",
         text("hi", kNowMs - 119000, kMe),
         true,
         true,
         {R::Forward, R::MultiSelect, R::Reply, R::QuoteReply, R::CopyText, R::Recall, R::Edit, R::Details,
          R::Cancel}},
        {"own text, 2:00 old: edit only",
         text("hi", kNowMs - 2 * kMin, kMe),
         true,
         true,
         {R::Forward, R::MultiSelect, R::Reply, R::QuoteReply, R::CopyText, R::Edit, R::Details, R::Cancel}},
        {"own text, 5:00 old: neither",
         text("hi", kNowMs - 5 * kMin, kMe),
         true,
         false,
         {R::Forward, R::Reply, R::QuoteReply, R::CopyText, R::Details, R::Cancel}},
        {"own text in a group: no edit",
         group,
         true,
         false,
         {R::Forward, R::Reply, R::QuoteReply, R::CopyText, R::Recall, R::Details, R::Cancel}},
        {"own text from the future passes both rules",
         future,
         true,
         false,
         {R::Forward, R::Reply, R::QuoteReply, R::CopyText, R::Recall, R::Edit, R::Details, R::Cancel}},
        {"failed own text",
         withStatus(text("hi", kNowMs - kMin, kMe), "failed"),
         true,
         true,
         {R::Forward, R::MultiSelect, R::CopyText, R::Details, R::Cancel}},
        {"sending own text: no reply",
         withStatus(text("hi", kNowMs - kMin, kMe), "sending"),
         true,
         false,
         {R::Forward, R::CopyText, R::Recall, R::Edit, R::Details, R::Cancel}},
        {"peer text: no recall or edit",
         text("hi", kNowMs - kMin),
         false,
         true,
         {R::Forward, R::MultiSelect, R::Reply, R::QuoteReply, R::CopyText, R::Details, R::Cancel}},
        {"downloaded picture",
         media("image"),
         true,
         false,
         {R::Forward, R::Reply, R::CopyImage, R::Save, R::Recall, R::Details, R::Cancel}},
        {"picture still downloading",
         media("image", "downloading"),
         false,
         false,
         {R::Reply, R::Details, R::Cancel}},
        {"video", media("video"), false, false, {R::Forward, R::Reply, R::Save, R::Details, R::Cancel}},
        {"file", media("file"), false, false, {R::Forward, R::Reply, R::Save, R::Details, R::Cancel}},
        {"voice never forwards", media("voice"), false, false, {R::Reply, R::Details, R::Cancel}},
        {"contact card without its file",
         media("contact", "done", "missing"),
         false,
         false,
         {R::Reply, R::Details, R::Cancel}},
        {"poll with its file", media("poll"), false, false, {R::Forward, R::Reply, R::Details, R::Cancel}},
        {"location is text",
         location,
         false,
         false,
         {R::Forward, R::Reply, R::QuoteReply, R::CopyText, R::Details, R::Cancel}},
    };
    for (const MenuCase& c : cases) {
        MenuContext ctx;
        ctx.isMe = c.isMe;
        ctx.canEnterMultiSelect = c.multiSelect;
        ctx.now = kNow;
        ctx.fileExists = [](const QString& id) { return id == QLatin1String("f1"); };
        EXPECT_EQ(menuRows(c.message, ctx), c.expected) << c.name;
    }
}

// A recalled or burned status, or a burn TTL, keeps the sheet shut.
TEST(BubbleMenuRows, GoneAndBurnMessagesOpenNoSheet) {
    EXPECT_TRUE(menuOpens(text("hi", kNowMs)));
    EXPECT_FALSE(menuOpens(withStatus(text("hi", kNowMs), "recalled")));
    EXPECT_FALSE(menuOpens(withStatus(text("hi", kNowMs), "burned")));
    EXPECT_FALSE(menuOpens(burnText(10)));
    // A recalled burn message is gone, not a burn message.
    EXPECT_EQ(effectiveBurnTtl(withStatus(burnText(10), "recalled")), 0);
}

// The text limit at 600 is 420, seven tenths of the window; at 1200 it stops at 500. A file gets
// 360 and then 450, a poll 300 and then 360. Contact cards and media stay fixed, and a recalled
// image is sized like text.
TEST(BubbleWidthRule, FractionsOfTheWindowWithCapsAndThePanelClamp) {
    struct Case {
        Message m;
        int at600;
        int at1200;
    };
    const QList<Case> cases = {
        {text("t", kNowMs), 420, 500}, {media("file"), 360, 450},
        {media("poll"), 300, 360},     {media("contact"), 240, 240},
        {media("image"), 256, 256},    {media("video"), 256, 256},
        {media("voice"), 256, 256},    {withStatus(media("image"), "recalled"), 420, 500},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(maxBubbleWidth(c.m, 600, 0), c.at600) << c.m.contentType.toStdString();
        EXPECT_EQ(maxBubbleWidth(c.m, 1200, 0), c.at1200) << c.m.contentType.toStdString();
    }
    // In the wide layout's narrow chat panel the bubble never overflows the panel.
    EXPECT_EQ(maxBubbleWidth(text("t", kNowMs), 1600, 380), 380);
    EXPECT_EQ(maxBubbleWidth(media("image"), 1600, 380), 256);
}

// Now is 09:05 on Dec 15, 2026. A zero timestamp gives an empty string, and anything less than a
// day old shows only the time. An exact day back shows the month and day with the time, and that
// format still holds at 365 days back. At 366 days the year replaces the time. A future time shows
// only the clock.
TEST(BubbleTime, TodayYearAndFuture) {
    const QTimeZone utc = QTimeZone::utc();
    const QDateTime now(QDate(2026, 12, 15), QTime(9, 5), utc);
    const auto at = [&](const QDateTime& t) { return formatBubbleTime(t.toMSecsSinceEpoch(), now); };
    EXPECT_EQ(formatBubbleTime(0, now), QString());
    EXPECT_EQ(at(QDateTime(QDate(2026, 12, 15), QTime(8, 7), utc)), QStringLiteral("08:07"));
    // Less than a whole day ago, even across midnight.
    EXPECT_EQ(at(QDateTime(QDate(2026, 12, 14), QTime(23, 59), utc)), QStringLiteral("23:59"));
    EXPECT_EQ(at(now.addDays(-1)), QStringLiteral("Dec 14 09:05"));
    EXPECT_EQ(at(now.addDays(-365)), QStringLiteral("Dec 15 09:05"));
    EXPECT_EQ(at(now.addDays(-366)), QStringLiteral("Dec 14, 2025"));
    EXPECT_EQ(at(QDateTime(QDate(2024, 3, 5), QTime(7, 0), utc)), QStringLiteral("Mar 5, 2024"));
    EXPECT_EQ(at(now.addDays(3)), QStringLiteral("09:05"));
}

// A snippet keeps up to 50 characters; at 51 it keeps the first 50 and adds "...".
TEST(BubbleReplyQuote, TitleAndSnippetFallbacks) {
    Message quoted = text(QString(50, QLatin1Char('a')), kNowMs - kMin);
    EXPECT_EQ(replySnippet(quoted), QString(50, QLatin1Char('a')));
    quoted = text(QString(51, QLatin1Char('b')), kNowMs - kMin);
    EXPECT_EQ(replySnippet(quoted), QString(50, QLatin1Char('b')) + QStringLiteral("..."));
    EXPECT_EQ(replySnippet(media("image")), QStringLiteral("📷 Photo"));

    Message reply = text("answer", kNowMs);
    // When no loaded message is given, the reply shows the stored sender name and snippet. Here
    // the stored snippet is the 51-character text cut to 50, with no "..." added.
    makeReply(reply, quoted, QStringLiteral("Ann"));
    // Not loaded: the stored snippet.
    EXPECT_EQ(replyQuote(reply, std::nullopt, std::nullopt, "Unknown").title, QStringLiteral("Ann"));
    EXPECT_EQ(replyQuote(reply, std::nullopt, std::nullopt, "Unknown").snippet,
              quoted.parsedContent().text.left(50));
    // A quoted part wins over the loaded message, in double quotation marks.
    makeReply(reply, quoted, QStringLiteral("Ann"), QStringLiteral("bbb"));
    EXPECT_EQ(replyQuote(reply, quoted, QStringLiteral("Ann L."), "Unknown").snippet,
              QStringLiteral("\"bbb\""));
    EXPECT_EQ(replyQuote(reply, quoted, QStringLiteral("Ann L."), "Unknown").title, QStringLiteral("Ann L."));
    // Unreadable metadata: "Unknown" and no snippet.
    Message broken = text("x", kNowMs);
    // With unreadable metadata, the title falls back to the passed default and the snippet is
    // empty.
    broken.replyToMessageId = -1;
    broken.metadata = QStringLiteral("{not json");
    const ReplyQuote q = replyQuote(broken, std::nullopt, std::nullopt, "Unknown");
    EXPECT_EQ(q.title, QStringLiteral("Unknown"));
    EXPECT_TRUE(q.snippet.isEmpty());
}

// The name's ending is tried first and is case-insensitive, so ".JPG" gives Picture even with a
// PDF mime type. Only a name with no ending falls back to the mime type.
TEST(BubbleFileIcon, NameEndingFirstThenMimeType) {
    EXPECT_EQ(fileIconFor("Photo.JPG", "application/pdf"), FileIcon::Picture);
    EXPECT_EQ(fileIconFor("notes.md", ""), FileIcon::Text);
    EXPECT_EQ(fileIconFor("build.tar", ""), FileIcon::Archive);
    EXPECT_EQ(fileIconFor("noext", "application/vnd.ms-excel"), FileIcon::Spreadsheet);
    EXPECT_EQ(fileIconFor("noext", "application/json"), FileIcon::Code);
    EXPECT_EQ(fileIconFor("noext", "application/octet-stream"), FileIcon::Generic);
    // 3725000 ms is 1 h 2 min 5 s. 59999 ms truncates to 59 seconds, and the hours field is left
    // out under one hour.
    EXPECT_EQ(formatVideoDuration(3725000), QStringLiteral("01:02:05"));
    EXPECT_EQ(formatVideoDuration(59999), QStringLiteral("00:59"));
}

// A failed text 73 hours old can still be resent, but the sheet offers resend only within 72
// hours, so it shows up again at 71 hours. Media needs its file to exist, and a system message
// cannot be resent.
TEST(BubbleFailure, ResendRulesAndErrorText) {
    const auto exists = [](const QString& id) { return id == QLatin1String("f1"); };
    Message failed = withStatus(text("hi", kNowMs - 73 * 3600 * 1000LL, kMe), "failed");
    EXPECT_TRUE(canResend(failed, exists));
    EXPECT_FALSE(resendOfferedInSheet(failed, true, kNow));  // the sheet: 72 hours
    failed.timestamp = kNowMs - 71 * 3600 * 1000LL;
    EXPECT_TRUE(resendOfferedInSheet(failed, true, kNow));
    EXPECT_FALSE(canResend(media("image", "done", "gone"), exists));
    EXPECT_TRUE(canResend(media("image"), exists));
    EXPECT_FALSE(canResend(message("system", {}, kNowMs), exists));
    // With no asset failed_err in the metadata, the text falls back to "Unknown error".
    EXPECT_EQ(failureText(failed), QStringLiteral("Unknown error"));
    failed.metadata = QStringLiteral(R"({"asset":{"failed_err":"upload refused"}})");
    EXPECT_EQ(failureText(failed), QStringLiteral("upload refused"));
}

// Chips stand in the order the metadata lists its reactions, whatever order a map would sort them in;
// members before and after them and escaped names change nothing.
TEST(BubbleReactions, ChipsStandInTheMetadatasOrder) {
    Message m = text("hi", kNowMs);
    // The "}" inside a reply_metadata string tests that scanning the metadata is not fooled by
    // braces inside strings. The expected chips show that an entry with no reactors, like the
    // empty one, gets no chip, and that escaped keys compare as the characters they escape.
    m.metadata =
        QStringLiteral(R"({"reply_metadata":{"a":[1,{"b":"}"}]},"reactions":{"\uE000":{"a":1},"🔥":{},)"
                       R"("\ud83d\udc4d":{"b":1,"c":2},"\u2764\ufe0f":{"c":1}},"processed":true})");
    QStringList order;
    for (const ReactionChip& chip : reactionChips(m, kMe)) {
        order.append(chip.emoji);
    }
    EXPECT_EQ(order,
              (QStringList{QString(QChar(0xE000)), QStringLiteral("👍"), QStringLiteral("\u2764\uFE0F")}));
}

TEST(BubbleReactions, RemoveWhenAlreadyThere) {
    Message m = text("hi", kNowMs);
    // One emoji with two reactors gives one chip with count 2, marked mine because kMe is among
    // them.
    setReactions(m, {{QStringLiteral("👍"), {kMe, kPeer}}});
    EXPECT_TRUE(hasReacted(m, QStringLiteral("👍"), kMe));
    EXPECT_FALSE(hasReacted(m, QStringLiteral("❤️"), kMe));
    const QList<ReactionChip> chips = reactionChips(m, kMe);
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0].count, 2);
    EXPECT_TRUE(chips[0].mine);
    // The reaction picker offers 12 emoji, the second being the heart with its variation selector.
    EXPECT_EQ(reactionEmoji().size(), 12);
    EXPECT_EQ(reactionEmoji()[1], QStringLiteral("\u2764\uFE0F"));
}

TEST(BubbleBurn, CoversBadgesAndTheFixedClock) {
    const Message peerText = burnText(10);
    // An unopened burn text from the peer gets the compact cover. Setting the third flag, or the
    // second flag on an own burn text, gives a badge instead.
    EXPECT_EQ(burnView(peerText, false, false), BurnView::CompactCover);
    EXPECT_EQ(burnView(peerText, false, true), BurnView::Badge);  // opened in this run
    EXPECT_EQ(burnView(burnText(10, kMe), true, false), BurnView::Badge);
    // A burn picture with a file id gets its cover inside the bubble. Marked as downloading, it
    // shows only the badge.
    Message picture = message("image", QJsonObject{{"burn_ttl", 5}}, kNowMs);
    picture.assetFileId = QStringLiteral("f1");
    EXPECT_EQ(burnView(picture, false, false), BurnView::InBubbleCover);
    picture.assetStatus = QStringLiteral("downloading");
    EXPECT_EQ(burnView(picture, false, false), BurnView::Badge);  // not ready: shown with its state
    EXPECT_EQ(burnView(withStatus(peerText, "recalled"), false, false), BurnView::None);

    Message opened = burnText(10);
    // With no expiry in the metadata, the badge shows the whole TTL. Expiring 1500 ms ahead shows
    // "2s", so partial seconds round up, and an expiry 200 ms past shows "0s".
    EXPECT_EQ(burnBadgeText(opened, kNowMs), QStringLiteral("10s"));
    opened.metadata = QStringLiteral(R"({"burn_expire_at":%1})").arg(kNowMs + 1500);
    EXPECT_TRUE(isBurnOpened(opened, false));
    EXPECT_EQ(burnBadgeText(opened, kNowMs), QStringLiteral("2s"));
    opened.metadata = QStringLiteral(R"({"burn_expire_at":%1})").arg(kNowMs - 200);
    EXPECT_EQ(burnBadgeText(opened, kNowMs), QStringLiteral("0s"));
    // A non-numeric expiry still counts as opened, but the badge falls back to the full TTL.
    opened.metadata = QStringLiteral(R"({"burn_expire_at":"soon"})");
    EXPECT_TRUE(isBurnOpened(opened, false));
    EXPECT_EQ(burnBadgeText(opened, kNowMs), QStringLiteral("10s"));
}

TEST(MessageDetailRecord, ReadsTheReplyStrictly) {
    // Reading is strict about types. A fractional timestamp truncates to 12 and a null chat_type
    // reads as empty. A fractional file_size, or a string where a bool is expected, throws
    // RecordError.
    const MessageDetail d = MessageDetail::fromJson(QJsonObject{{"sender_id", "s"},
                                                                {"timestamp", 12.9},
                                                                {"file_size", 3},
                                                                {"valid", true},
                                                                {"chat_type", QJsonValue()}});
    EXPECT_EQ(d.timestamp, 12);
    EXPECT_EQ(d.fileSize, 3);
    EXPECT_TRUE(d.valid);
    EXPECT_TRUE(d.chatType.isEmpty());
    EXPECT_THROW(MessageDetail::fromJson(QJsonObject{{"file_size", 1.5}}), RecordError);
    EXPECT_THROW(MessageDetail::fromJson(QJsonObject{{"valid", "yes"}}), RecordError);
    // A string server_ts is rejected with some std::exception.
    EXPECT_THROW(MessageDetail::fromJson(QJsonObject{{"server_ts", "0"}}), std::exception);
}

TEST(MessageDetailFormat, DurationsTimesAndLabels) {
    using namespace MessageDetailFormat;
    EXPECT_EQ(detailDuration(3725000), QStringLiteral("01:02:05"));
    EXPECT_EQ(detailDuration(59999), QStringLiteral("00:59"));
    // A zero time shows a dash. Other times are shown as date, two spaces, then the time with
    // seconds, in the time zone the QDateTime was built in.
    EXPECT_EQ(detailTime(0), QStringLiteral("—"));
    EXPECT_EQ(detailTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)).toMSecsSinceEpoch()),
              QStringLiteral("2026-01-02  03:04:05"));
    // Known types get a label, and an unknown type such as "location" passes through unchanged.
    EXPECT_EQ(messageTypeLabel("poll"), QStringLiteral("Create Poll"));
    EXPECT_EQ(messageTypeLabel("location"), QStringLiteral("location"));
}

TEST(MessageDetailFormat, LongIdsKeepBothEndsAroundTheEllipsis) {
    using MessageDetailFormat::fitToWidth;
    // The system fixed font's widths vary by platform, so the checks below compare widths rather
    // than fixed strings, except for the too-narrow case.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    const QString id = QStringLiteral("u-7QxZt3mV9kL2aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789");
    EXPECT_EQ(fitToWidth(id, mono, 10000), id);
    EXPECT_EQ(fitToWidth(QString(), mono, 1), QString());
    // At half the id's width the result must fit, contain "...", and keep a true prefix and suffix
    // of the id around it.
    const int width = QFontMetrics(mono).horizontalAdvance(id) / 2;
    const QString fitted = fitToWidth(id, mono, width);
    EXPECT_LE(QFontMetrics(mono).horizontalAdvance(fitted), width);
    EXPECT_TRUE(fitted.contains(QStringLiteral("...")));
    EXPECT_TRUE(id.startsWith(fitted.section(QStringLiteral("..."), 0, 0)));
    EXPECT_TRUE(id.endsWith(fitted.section(QStringLiteral("..."), 1)));
    // Far too narrow: never fewer than four units on each side.
    EXPECT_EQ(fitToWidth(id, mono, 5), id.left(4) + QStringLiteral("...") + id.right(4));
}

}  // namespace
