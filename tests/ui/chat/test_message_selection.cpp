/*
 * Checks the rules that decide whether chosen messages may be forwarded, and the capped,
 * order-keeping set of chosen message keys. Test messages are built from the shared
 * `forward_cases` table, so the UI side is judged against the same rows the core is tested with.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "chat_fake_core.h"
#include "forward_cases.h"
#include "pages/chat/message_selection.h"

namespace {

// The name from the case becomes the client message id. A file id is given only when the asset
// status is not "none". The content is compact JSON whose "text" is that id, plus "burn_ttl" only
// when the case's TTL is positive.
Message caseMessage(const forward_cases::Case& c) {
    Message m = makeMessage(QStringLiteral("peer"), QStringLiteral("peer"), QString::fromUtf8(c.name), 1000);
    m.contentType = QString::fromUtf8(c.contentType);
    m.assetStatus = QString::fromUtf8(c.assetStatus);
    m.status = QString::fromUtf8(c.status);
    if (m.assetStatus != QLatin1String("none")) {
        m.assetFileId = QStringLiteral("f_") + m.clientMessageId;
    }
    QJsonObject content{{QStringLiteral("text"), m.clientMessageId}};
    if (c.burnTtl > 0) {
        content.insert(QStringLiteral("burn_ttl"), c.burnTtl);
    }
    m.content = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
    return m;
}

TEST(MessageSelectionTest, ForwardableFollowsTheTableTheCoreKeeps) {
    for (const auto& c : forward_cases::kCases) {
        SCOPED_TRACE(c.name);
        const Message m = caseMessage(c);
        const bool gone = c.fileGone;
        // The file check stands in for a file lookup: it reports every file present unless the
        // case marks its file as gone.
        EXPECT_EQ(MessageSelection::isForwardable(m, [gone](const QString&) { return !gone; }), c.allowed);
    }
    // A file nobody can vouch for is not forwarded either.
    EXPECT_FALSE(MessageSelection::isForwardable(caseMessage(forward_cases::kCases[1]), {}));
}

TEST(MessageSelectionTest, OneVoiceMessageHidesForwardForTheWholeSelection) {
    const auto yes = [](const QString&) { return true; };
    QList<Message> chosen{caseMessage(forward_cases::kCases[0]), caseMessage(forward_cases::kCases[1])};
    EXPECT_TRUE(MessageSelection::allForwardable(chosen, yes));
    chosen.append(caseMessage(forward_cases::kCases[6]));
    // Adding the case at index 6 to two allowed messages makes the whole selection unforwardable.
    EXPECT_FALSE(MessageSelection::allForwardable(chosen, yes));
}

TEST(MessageSelectionTest, TogglingStopsAt500AndSelectedMessagesKeepListOrder) {
    const QList<Message> loaded = makeHistory(QStringLiteral("peer"), QStringLiteral("peer"), 600);
    MessageSelection s;
    s.enter(loaded[0]);
    EXPECT_TRUE(s.isActive());
    // `enter` already took row 0, so these 500 toggles make 501 attempts. Rows 1..499 fit, and row
    // 500 is refused by the cap.
    for (int i = 1; i < 501; ++i) {
        s.toggle(loaded[i]);
    }
    EXPECT_EQ(s.count(), 500);
    EXPECT_FALSE(s.contains(loaded[500].messageKey())) << "the 501st is ignored";
    // Toggling a chosen key removes it, which frees a slot (499), so row 500 can then be added.
    s.toggle(loaded[3]);
    EXPECT_EQ(s.count(), 499);
    s.toggle(loaded[500]);
    EXPECT_TRUE(s.contains(loaded[500].messageKey()));

    // Chosen keys whose message is no longer loaded select nothing; the order is the list's.
    const QList<Message> window = loaded.mid(2, 5);
    // The window holds rows 2..6 and row 3 was removed, so the result is rows 2, 4, 5 and 6, in
    // the window's order.
    const QList<Message> picked = s.selectedMessages(window);
    ASSERT_EQ(picked.size(), 4);
    EXPECT_EQ(picked[0].messageKey(), loaded[2].messageKey());
    EXPECT_EQ(picked[1].messageKey(), loaded[4].messageKey());

    s.exit();
    EXPECT_FALSE(s.isActive());
    EXPECT_EQ(s.count(), 0);
    EXPECT_TRUE(s.selectedMessages(loaded).isEmpty());
}

}  // namespace
