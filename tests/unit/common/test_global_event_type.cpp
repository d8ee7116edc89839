/*
 * Pins the GlobalEventType enumeration against a hand-written list of the names the core pushes.
 * Each enum value must be its index in kPushedNames, and globalEventTypeName and
 * globalEventTypeFromName must map exactly in both directions. It also checks the prefixed text
 * form, that name lookup is exact, and how many kinds count as client-only.
 */
#include <gtest/gtest.h>

#include <iterator>

#include "common/global_event_type.h"

// The names the core library pushes, in their agreed order, written out here rather than taken from
// the client's own table: a misspelt or reordered kind would otherwise round-trip unnoticed.
constexpr const char* kPushedNames[] = {"error",
                                        "chatMessageNew",
                                        "conversationUpdate",
                                        "chatLoadFromDB",
                                        "groupLoadFromDB",
                                        "groupMemberLoadFromDB",
                                        "assetVideoThumbnailUpdated",
                                        "assetDownloadProgress",
                                        "assetBurned",
                                        "notificationPush",
                                        "wsConnectStatus",
                                        "toastWsConnected",
                                        "toastWsFailed",
                                        "toastGeneral",
                                        "friendRequest",
                                        "friendRelationshipChanged",
                                        "friendRequestAccept",
                                        "friendContactsUpdate",
                                        "groupInvite",
                                        "groupInviteReceived",
                                        "groupMigrated",
                                        "groupCreated",
                                        "groupJoinRequest",
                                        "groupJoinApproved",
                                        "groupJoinRejected",
                                        "groupJoinedViaLink",
                                        "groupJoinRequestProcessed",
                                        "userInfoUpdated",
                                        "apiResponse",
                                        "stateSet",
                                        "refreshAppConfig",
                                        "forceUpgrade",
                                        "userReloadUserInfo",
                                        "callIncoming",
                                        "callAccepted",
                                        "callRejected",
                                        "callHangup",
                                        "callICE",
                                        "uiThemeUpdate",
                                        "uiLanguageUpdate",
                                        "uiProfileUpdate",
                                        "appResumed",
                                        "authStateChanged",
                                        "authPinChanged",
                                        "scrollToTopChat",
                                        "pushRightPanel"};

TEST(GlobalEventType, FortySixKindsInTheAgreedOrderByTheirPushedNames) {
    // The static_assert catches an edited list at compile time. The ASSERT below stops the test
    // before the loop indexes past the list's 46 entries if the enum count changes.
    static_assert(std::size(kPushedNames) == 46);
    ASSERT_EQ(kGlobalEventTypeCount, 46);
    for (int i = 0; i < kGlobalEventTypeCount; ++i) {
        const QString name = QString::fromLatin1(kPushedNames[i]);
        // Value i must be entry i, e.g. 0 is error and 45 is pushRightPanel, so inserting a kind
        // anywhere but the end shifts every later value and fails here.
        EXPECT_EQ(globalEventTypeName(static_cast<GlobalEventType>(i)), name) << i;
        // The streamed index or name labels which entry failed.
        EXPECT_EQ(globalEventTypeFromName(name), static_cast<GlobalEventType>(i)) << kPushedNames[i];
    }
    // The text form puts GlobalEventType and a dot before the plain name.
    EXPECT_EQ(globalEventTypeText(GlobalEventType::chatMessageNew),
              QStringLiteral("GlobalEventType.chatMessageNew"));
}

TEST(GlobalEventType, LookupIsExact) {
    // An unknown name gives an empty result. A different case on the first letter, a trailing
    // space and an empty string are all unknown.
    EXPECT_FALSE(globalEventTypeFromName(u"ChatMessageNew"));
    EXPECT_FALSE(globalEventTypeFromName(u"chatMessageNew "));
    EXPECT_FALSE(globalEventTypeFromName(u""));
}

TEST(GlobalEventType, ClientOnlyKinds) {
    int count = 0;
    // Counts over all 46 values instead of naming the client-only kinds, so adding or removing one
    // changes the total of 7.
    for (int i = 0; i < kGlobalEventTypeCount; ++i) {
        count += isClientOnlyEvent(static_cast<GlobalEventType>(i)) ? 1 : 0;
    }
    EXPECT_EQ(count, 7);
    // authStateChanged sits among the UI-side kinds near the end of the list, but it must not
    // count as client-only.
    EXPECT_FALSE(isClientOnlyEvent(GlobalEventType::authStateChanged));  // raised by the core
    EXPECT_TRUE(isClientOnlyEvent(GlobalEventType::scrollToTopChat));
}
