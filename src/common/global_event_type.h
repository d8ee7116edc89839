#pragma once

#include <QString>

#include <optional>

// The kinds of application event, in the order the core library and the client know them. The core
// library names a kind on the event socket by its bare name.
enum class GlobalEventType {
    error,
    chatMessageNew,
    conversationUpdate,
    chatLoadFromDB,
    groupLoadFromDB,
    groupMemberLoadFromDB,
    assetVideoThumbnailUpdated,
    assetDownloadProgress,
    assetBurned,
    notificationPush,
    wsConnectStatus,
    toastWsConnected,
    toastWsFailed,
    toastGeneral,
    friendRequest,
    friendRelationshipChanged,
    friendRequestAccept,
    friendContactsUpdate,
    groupInvite,
    groupInviteReceived,
    groupMigrated,
    groupCreated,
    groupJoinRequest,
    groupJoinApproved,
    groupJoinRejected,
    groupJoinedViaLink,
    groupJoinRequestProcessed,
    userInfoUpdated,
    apiResponse,
    stateSet,
    refreshAppConfig,
    forceUpgrade,
    userReloadUserInfo,
    callIncoming,
    callAccepted,
    callRejected,
    callHangup,
    callICE,
    uiThemeUpdate,
    uiLanguageUpdate,
    uiProfileUpdate,
    appResumed,
    authStateChanged,
    authPinChanged,
    scrollToTopChat,
    pushRightPanel,
};

inline constexpr int kGlobalEventTypeCount = 46;

// The bare name, as it travels on the socket ("chatMessageNew").
QString globalEventTypeName(GlobalEventType type);
// The text form, "GlobalEventType." followed by the name.
QString globalEventTypeText(GlobalEventType type);
// Exact, case-sensitive lookup of a bare name.
std::optional<GlobalEventType> globalEventTypeFromName(QStringView name);
// Kinds that only the client raises; the same names arriving from the socket are not trusted.
bool isClientOnlyEvent(GlobalEventType type);
