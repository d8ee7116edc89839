#include <gtest/gtest.h>

#include "common/global_event_type.h"

TEST(GlobalEventType, FortySixKindsInOrderRoundTripByName) {
    EXPECT_EQ(globalEventTypeName(GlobalEventType::error), QStringLiteral("error"));
    EXPECT_EQ(static_cast<int>(GlobalEventType::apiResponse), 28);
    EXPECT_EQ(static_cast<int>(GlobalEventType::callICE), 37);
    EXPECT_EQ(static_cast<int>(GlobalEventType::pushRightPanel), 45);
    for (int i = 0; i < kGlobalEventTypeCount; ++i) {
        const auto type = static_cast<GlobalEventType>(i);
        EXPECT_EQ(globalEventTypeFromName(globalEventTypeName(type)), type) << i;
    }
    EXPECT_EQ(globalEventTypeText(GlobalEventType::chatMessageNew),
              QStringLiteral("GlobalEventType.chatMessageNew"));
}

TEST(GlobalEventType, LookupIsExact) {
    EXPECT_FALSE(globalEventTypeFromName(u"ChatMessageNew"));
    EXPECT_FALSE(globalEventTypeFromName(u"chatMessageNew "));
    EXPECT_FALSE(globalEventTypeFromName(u""));
}

TEST(GlobalEventType, ClientOnlyKinds) {
    int count = 0;
    for (int i = 0; i < kGlobalEventTypeCount; ++i) {
        count += isClientOnlyEvent(static_cast<GlobalEventType>(i)) ? 1 : 0;
    }
    EXPECT_EQ(count, 7);
    EXPECT_FALSE(isClientOnlyEvent(GlobalEventType::authStateChanged));  // raised by the core
    EXPECT_TRUE(isClientOnlyEvent(GlobalEventType::scrollToTopChat));
}
