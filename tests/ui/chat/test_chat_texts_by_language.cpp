// The chat screens' own words in the chosen language: the reply bar, the notice that takes the
// composer's place in a blocked friend's chat, and the group's member sheet with its role chips.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>

#include "chat_window.h"
#include "common/event_bus.h"
#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/chat_widgets.h"
#include "pages/chat/member_list_sheet.h"
#include "pages/chat/private_chat_page.h"
#include "texts_by_language.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// Builds a member with only id, nickname and role set; g1 gets one owner, one admin and one
// member, so the sheet has exactly one chip of each kind to check.
GroupMemberSimpleInfo withRole(const QString& id, const QString& nickname, const QString& role) {
    GroupMemberSimpleInfo m;
    m.userId = id;
    m.nickname = nickname;
    m.role = role;
    return m;
}

class ChatTexts : public ::testing::Test, public ChatWindowFixture {
protected:
    // Sam gets a six-message history so the chat has rows to reply to.
    ChatTexts() {
        UserSimpleInfo sam;
        sam.userId = QStringLiteral("sam");
        sam.nickname = QStringLiteral("Sam");
        core->users.insert(sam.userId, sam);
        core->store.insert(sam.userId, makeHistory(sam.userId, sam.userId, 6));
        core->groupMembers.insert(QStringLiteral("g1"),
                                  {withRole("ann", "Ann", "owner"), withRole("bo", "Bo", "admin"),
                                   withRole("me", "Myself", "member")});
    }
    // Restores English so later cases in the same process do not inherit the table's last
    // language.
    ~ChatTexts() override { setCurrentLocalizations(localizationsForLanguageSetting(u"en", {})); }
};

TEST_F(ChatTexts, SpeakTheChosenLanguage) {
    show();
    // Each row pairs a language setting with the exact strings expected in it.
    for (const LanguageTexts& row : textsByLanguage()) {
        SCOPED_TRACE(row.language);
        setCurrentLocalizations(localizationsForLanguageSetting(QString::fromUtf8(row.language), {}));

        core->relationship.insert(QStringLiteral("sam"), 1);
        // QPointer turns null when the page is deleted, which is how the wait after the pop knows
        // the chat is gone before the next language starts.
        QPointer<PrivateChatPage> chat = new PrivateChatPage("sam", "Sam", {}, {});
        navigator->push(chat);
        ASSERT_TRUE(spinUntil(
            [&] { return chat->peerInfo().has_value() && chat->timeline().messages().size() > 2; }));
        // Replying to the third row opens the reply bar whose name is checked.
        chat->rowParams(2).onReply(QString());
        drainEvents();
        ASSERT_TRUE(chat->replyBar()->isVisible());
        EXPECT_EQ(chat->replyBar()->name(), QString::fromUtf8(row.replyingToSam));

        // Switching to 2 and announcing the change makes the open chat show the blocked notice.
        core->relationship.insert(QStringLiteral("sam"), 2);
        emitGlobalEvent(GlobalEventType::friendRelationshipChanged, QString());
        ASSERT_TRUE(spinUntil([&] { return chat->blockedBanner()->isVisible(); }));
        EXPECT_EQ(chat->blockedBanner()->text(), QString::fromUtf8(row.blocked));
        navigator->pop();
        ASSERT_TRUE(spinUntil([&] { return chat.isNull(); }));

        // Built for g1 with a count of 3, matching the title text expected in threeMembers.
        MemberListSheet sheet(QStringLiteral("g1"), 3);
        sheet.resize(400, 600);
        sheet.show();
        ASSERT_TRUE(spinUntil([&] { return sheet.members().size() == 3 && !sheet.pageLoading(); }));
        drainEvents();
        // A missing label gives an empty string, so the comparison fails instead of crashing.
        const auto shown = [&](const char* name) {
            const QLabel* label = sheet.findChild<QLabel*>(QString::fromLatin1(name));
            return label != nullptr ? label->text() : QString();
        };
        EXPECT_EQ(shown("memberSheetTitle"), QString::fromUtf8(row.threeMembers));
        EXPECT_EQ(shown("ownerChip"), QString::fromUtf8(row.owner));
        EXPECT_EQ(shown("adminChip"), QString::fromUtf8(row.admin));
    }
}

}  // namespace
