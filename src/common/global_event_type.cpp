/*
 * Maps each GlobalEventType to and from its bare name through one name table indexed by the enum's
 * value, and marks the kinds that only the client may raise. The reverse lookup is a hash built
 * once on first use from the same table, so both directions agree.
 */
#include "common/global_event_type.h"

#include <QHash>

#include <array>

namespace {

// The order must match the enum exactly: the entry at index i is the name of enum value i.
constexpr std::array<const char*, kGlobalEventTypeCount> kNames = {
    "error",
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
    "pushRightPanel",
};

// Fails the build if the enum grows while kGlobalEventTypeCount stays behind; it does not catch a
// reordered name.
static_assert(static_cast<int>(GlobalEventType::pushRightPanel) + 1 == kGlobalEventTypeCount);

const QHash<QString, GlobalEventType>& byName() {
    static const QHash<QString, GlobalEventType> table = [] {
        QHash<QString, GlobalEventType> t;
        for (int i = 0; i < kGlobalEventTypeCount; ++i) {
            // The names are plain ASCII, so Latin-1 decoding keeps them as written.
            t.insert(QString::fromLatin1(kNames[i]), static_cast<GlobalEventType>(i));
        }
        return t;
    }();
    return table;
}

}  // namespace

QString globalEventTypeName(GlobalEventType type) {
    const int index = static_cast<int>(type);
    // An out-of-range value, such as one cast from a bad integer, gives an empty name, and
    // globalEventTypeText then yields "GlobalEventType." alone.
    if (index < 0 || index >= kGlobalEventTypeCount) {
        return {};
    }
    return QString::fromLatin1(kNames[index]);
}

QString globalEventTypeText(GlobalEventType type) {
    return QStringLiteral("GlobalEventType.") + globalEventTypeName(type);
}

std::optional<GlobalEventType> globalEventTypeFromName(QStringView name) {
    const auto& table = byName();
    // The lookup is case-sensitive: "ChatMessageNew" is not found.
    const auto it = table.constFind(name.toString());
    if (it == table.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

bool isClientOnlyEvent(GlobalEventType type) {
    // Every other kind, including any not listed here, counts as one the socket may send.
    switch (type) {
        case GlobalEventType::uiThemeUpdate:
        case GlobalEventType::uiLanguageUpdate:
        case GlobalEventType::uiProfileUpdate:
        case GlobalEventType::appResumed:
        case GlobalEventType::authPinChanged:
        case GlobalEventType::scrollToTopChat:
        case GlobalEventType::pushRightPanel:
            return true;
        default:
            return false;
    }
}
