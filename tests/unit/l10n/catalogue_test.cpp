/*
 * Checks the generated localization catalogues for six locales against two fixed sources:
 * hand-written tables for system-message templates and fallback cases, and the JSON data files the
 * classes were generated from. Every test reads a catalogue through catalogue, which parses the
 * locale name and looks up its shared object. The tests cover template lookup and order, fallback
 * between catalogues, placeholder filling, the identity of constant strings, and a key-by-key
 * comparison of every message through AppLocalizationsReflect.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <array>

#include "l10n/app_localizations_delegate.h"
#include "l10n/app_localizations_reflect.h"
#include "qstring_printer.h"

namespace {

// The six catalogues, in the column order of the tables below.
const std::array<const char*, 6> kLocales = {"en", "es", "ja", "ko", "zh", "zh_TW"};

// Returns a reference, so tests can compare catalogues and their constants by address.
const AppLocalizations& catalogue(const QString& name) {
    return localizationsForLocale(AppLocale::parse(name));
}

// One template key and its text in each locale, with columns in kLocales order.
struct TemplateRow {
    const char16_t* key;
    std::array<const char16_t*, 6> texts;  // en, es, ja, ko, zh, zh_TW
};

// The system-message templates as the product fixes them, in the order the view tries them.
const TemplateRow kTemplates[] = {
    {u"msgGroupCreated",
     {u"{0} created the group", u"{0} creó el grupo", u"{0} がグループを作成しました",
      u"{0}님이 그룹을 만들었습니다", u"{0} 创建了群聊", u"{0} 建立了群組"}},
    {u"msgGroupMemberLeft",
     {u"{0} left the group", u"{0} salió del grupo", u"{0} がグループを退出しました",
      u"{0}님이 그룹을 나갔습니다", u"{0} 退出了群聊", u"{0} 退出了群組"}},
    {u"msgGroupDisbanded",
     {u"{0} disbanded the group", u"{0} disolvió el grupo", u"{0} がグループを解散しました",
      u"{0}님이 그룹을 해산했습니다", u"{0} 解散了群聊", u"{0} 解散了群組"}},
    {u"msgGroupAvatarChanged",
     {u"{0} changed the group avatar", u"{0} cambió la imagen del grupo",
      u"{0} がグループアイコンを変更しました", u"{0}님이 그룹 사진을 변경했습니다", u"{0} 更换了群头像",
      u"{0} 更換了群組頭像"}},
    {u"msgGroupDescriptionUpdated",
     {u"{0} updated the group description", u"{0} actualizó la descripción del grupo",
      u"{0} がグループの説明を更新しました", u"{0}님이 그룹 설명을 수정했습니다", u"{0} 修改了群简介",
      u"{0} 修改了群組簡介"}},
    {u"msgGroupNameChanged",
     {u"{0} changed the group name to {1}", u"{0} cambió el nombre del grupo a {1}",
      u"{0} がグループ名を {1} に変更しました", u"{0}님이 그룹 이름을 {1}(으)로 변경했습니다",
      u"{0} 将群名称改为 {1}", u"{0} 將群組名稱改為 {1}"}},
    {u"msgSlowModeDisabled",
     {u"{0} turned off slow mode", u"{0} desactivó el modo lento", u"{0} がスローモードをオフにしました",
      u"{0}님이 슬로우 모드를 해제했습니다", u"{0} 关闭了慢聊模式", u"{0} 關閉了慢速模式"}},
    {u"msgSlowModeEnabledSeconds",
     {u"{0} enabled slow mode ({1} seconds per message)",
      u"{0} activó el modo lento ({1} segundos por mensaje)",
      u"{0} がスローモードをオンにしました（{1} 秒ごと）",
      u"{0}님이 슬로우 모드를 설정했습니다（메시지당 {1}초）", u"{0} 开启了慢聊模式（每条消息间隔 {1} 秒）",
      u"{0} 開啟了慢速模式（每則訊息間隔 {1} 秒）"}},
    {u"msgSlowModeEnabledMinutes",
     {u"{0} enabled slow mode ({1} minutes per message)",
      u"{0} activó el modo lento ({1} minutos por mensaje)",
      u"{0} がスローモードをオンにしました（{1} 分ごと）",
      u"{0}님이 슬로우 모드를 설정했습니다（메시지당 {1}분）", u"{0} 开启了慢聊模式（每条消息间隔 {1} 分钟）",
      u"{0} 開啟了慢速模式（每則訊息間隔 {1} 分鐘）"}},
    {u"msgMembersRemoved",
     {u"{0} removed {1} from the group", u"{0} eliminó a {1} del grupo",
      u"{0} が {1} をグループから退出させました", u"{0}님이 {1}님을 그룹에서 내보냈습니다",
      u"{0} 将 {1} 移出了群聊", u"{0} 將 {1} 移出群組"}},
    {u"msgAdminPromoted",
     {u"{0} promoted {1} to admin", u"{0} ascendió a {1} como administrador",
      u"{0} が {1} を管理者に昇格しました", u"{0}님이 {1}님을 관리자로 승격했습니다",
      u"{0} 将 {1} 设为管理员", u"{0} 將 {1} 設為管理員"}},
    {u"msgAdminRevoked",
     {u"{0} revoked {1}'s admin role", u"{0} revocó el rol de administrador de {1}",
      u"{0} が {1} の管理者権限を取り消しました", u"{0}님이 {1}님의 관리자 권한을 해제했습니다",
      u"{0} 撤销了 {1} 的管理员权限", u"{0} 撤銷了 {1} 的管理員權限"}},
    {u"msgMemberInvited",
     {u"{0} invited {1} to the group", u"{0} invitó a {1} al grupo", u"{0} が {1} をグループに招待しました",
      u"{0}님이 {1}님을 그룹에 초대했습니다", u"{0} 邀请 {1} 加入群聊", u"{0} 邀請 {1} 加入群組"}},
    {u"msgMemberJoinedViaLink",
     {u"{0} joined via {1}'s invite link", u"{0} se unió al grupo mediante el enlace de {1}",
      u"{0} が {1} の招待リンクからグループに参加しました",
      u"{0}님이 {1}님의 초대 링크로 그룹에 참가했습니다", u"{0} 通过 {1} 的邀请链接加入群聊",
      u"{0} 透過 {1} 的邀請連結加入群組"}},
    {u"msgMemberJoined",
     {u"{0} joined the group", u"{0} se unió al grupo", u"{0} がグループに参加しました",
      u"{0} 님이 그룹에 가입했습니다", u"{0} 加入了群聊", u"{0} 加入了群組"}},
    {u"msgFriendRequestAccepted",
     {u"{0} accepted {1}'s friend request", u"{0} aceptó la solicitud de amistad de {1}",
      u"{0} が {1} の友達申請を承認しました", u"{0}님이 {1}님의 친구 요청을 수락했습니다",
      u"{0} 接受了 {1} 的好友请求", u"{0} 接受了 {1} 的好友邀請"}},
    {u"msgToastRemovedMembersTitle",
     {u"Removed Members", u"Miembros eliminados", u"退出したメンバー", u"내보낸 멤버", u"已移除的成员",
      u"已移除的成員"}},
    {u"msgCallStartedVoice",
     {u"{0} started a voice call", u"{0} inició una llamada de voz", u"{0} が音声通話を開始しました",
      u"{0}님이 음성 통화를 시작했습니다", u"{0} 发起了语音通话", u"{0} 發起了語音通話"}},
    {u"msgCallStartedVideo",
     {u"{0} started a video call", u"{0} inició una videollamada", u"{0} がビデオ通話を開始しました",
      u"{0}님이 영상 통화를 시작했습니다", u"{0} 发起了视频通话", u"{0} 發起了視頻通話"}},
    {u"msgCallDeclined",
     {u"Call was declined", u"Llamada rechazada", u"通話が拒否されました", u"통화가 거절되었습니다",
      u"通话已拒绝", u"通話已拒絕"}},
    {u"msgCallEnded",
     {u"Call ended · {0}", u"Llamada finalizada · {0}", u"通話が終了しました · {0}",
      u"통화가 종료되었습니다 · {0}", u"通话已结束 · {0}", u"通話已結束 · {0}"}},
    {u"msgCallBusy",
     {u"The other party is busy", u"La otra parte está ocupada", u"相手が通話中です",
      u"상대방이 통화 중입니다", u"对方忙线中", u"對方忙線中"}},
    {u"msgCallNotFriend",
     {u"You can only call friends", u"Solo puedes llamar a amigos", u"友達のみ通話できます",
      u"친구만 통화할 수 있습니다", u"只能呼叫好友", u"只能呼叫好友"}},
};

TEST(SystemTemplates, ReadWithTheirMarksInEveryLocaleInTheirOrder) {
    // The size is checked first, so a template added on one side only fails before the loop can
    // read past either list.
    ASSERT_EQ(AppLocalizations::templateKeys().size(), static_cast<qsizetype>(std::size(kTemplates)));
    for (size_t row = 0; row < std::size(kTemplates); ++row) {
        const QString key = QString::fromUtf16(kTemplates[row].key);
        // templateKeys must give the keys in the table's order, not only the same set.
        EXPECT_EQ(AppLocalizations::templateKeys().at(row), key);
        for (size_t col = 0; col < kLocales.size(); ++col) {
            // systemTemplate gives the raw text with its {0} and {1} marks unfilled.
            const std::optional<QString> text = catalogue(kLocales[col]).systemTemplate(key);
            ASSERT_TRUE(text.has_value()) << kLocales[col] << " " << key.toStdString();
            EXPECT_EQ(*text, QString::fromUtf16(kTemplates[row].texts[col]))
                << kLocales[col] << " " << key.toStdString();
        }
    }
}

TEST(SystemTemplates, UnknownKeyGivesNothing) {
    const AppLocalizations& en = catalogue("en");
    EXPECT_FALSE(en.systemTemplate(u"msgNoSuchTemplate").has_value());
    // confirm is a message key but not a template, so lookup covers only the template list.
    EXPECT_FALSE(en.systemTemplate(u"confirm").has_value());  // a message, but not a template
    EXPECT_FALSE(en.systemTemplate(u"").has_value());
}

TEST(Fallbacks, FollowTheLocaleRules) {
    struct Case {
        const char* locale;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"zh_TW", catalogue("zh_TW").deleteFriend(), QStringLiteral(u"删除好友")},
        {"zh_TW", catalogue("zh_TW").msgCallNotFriend(), QStringLiteral(u"只能呼叫好友")},
        {"zh", catalogue("zh").msgCallNotFriend(), QStringLiteral(u"只能呼叫好友")},
        {"es", catalogue("es").exit(), QStringLiteral("Exit")},
        {"ko", catalogue("ko").voiceCall(), catalogue("en").voiceCall()},
        {"ja", catalogue("ja").languageKorean(), QStringLiteral(u"한국어")},
        {"es", catalogue("es").forceUpdateMessage(QStringLiteral("2.0")),
         QStringLiteral("A new version (2.0) is available. You must update to continue using Corvane.")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, c.expected) << c.locale;
    }
    for (const char* locale : kLocales) {
        // These two read the same in all six locales.
        EXPECT_EQ(catalogue(locale).operationSucceeded(), QStringLiteral("Operation succeeded")) << locale;
        EXPECT_EQ(catalogue(locale).languageTraditionalChinese(), QStringLiteral(u"繁體中文")) << locale;
    }
}

TEST(Placeholders, IntegersAreFilledAsPlainDigits) {
    const AppLocalizations& en = catalogue("en");
    EXPECT_EQ(en.slowModeWait(0), QStringLiteral("Please wait 0 seconds before sending"));
    EXPECT_EQ(en.slowModeWait(1234), QStringLiteral("Please wait 1234 seconds before sending"));
    // Integers are filled as plain digits, so 1234 gets no separator and -5 keeps its sign. No
    // plural is chosen, as 1 minutes ago shows. In Korean the number leads, still as 1234.
    EXPECT_EQ(en.slowModeWait(-5), QStringLiteral("Please wait -5 seconds before sending"));
    EXPECT_EQ(en.invitedAndIgnored(3, 1), QStringLiteral("Invited 3, ignored 1"));
    EXPECT_EQ(en.minutesAgo(1), QStringLiteral("1 minutes ago"));
    EXPECT_TRUE(catalogue("ko").slowModeWait(1234).startsWith(QStringLiteral("1234")));
}

TEST(Placeholders, ArgumentsAreNeverFilledInTurn) {
    const AppLocalizations& en = catalogue("en");
    // Each mark is filled once from the template, so braces or %1 inside an argument stay literal.
    // Filling {0} and then {1} in turn would have replaced the {1} that the first argument brought
    // in.
    EXPECT_EQ(en.msgGroupNameChanged(QStringLiteral("{1}"), QStringLiteral("%1 {0}")),
              QStringLiteral("{1} changed the group name to %1 {0}"));
    EXPECT_EQ(catalogue("ko").msgGroupNameChanged(QStringLiteral("A{1}"), QStringLiteral("B")),
              QString::fromUtf16(u"A{1}님이 그룹 이름을 B(으)로 변경했습니다"));
    // Arguments equal to the marks give the template back unchanged.
    EXPECT_EQ(en.msgSlowModeEnabledSeconds(QStringLiteral("{0}"), QStringLiteral("{1}")),
              QStringLiteral("{0} enabled slow mode ({1} seconds per message)"));
}

TEST(Placeholders, ConstantMessagesShowTheirValue) {
    for (const char* locale : kLocales) {
        const AppLocalizations& l = catalogue(locale);
        // These messages take no arguments; their numbers and the word ZERO are written into the
        // text of every locale.
        EXPECT_TRUE(l.fileSizeLimit100Mb().contains(QStringLiteral("100"))) << locale;
        EXPECT_TRUE(l.maxFilesPerDrop6().contains(QStringLiteral("6"))) << locale;
        EXPECT_TRUE(l.typeZeroToConfirm().contains(QStringLiteral("ZERO"))) << locale;
        EXPECT_TRUE(l.prekeyDescription().contains(QStringLiteral("24"))) << locale;
    }
}

TEST(Constants, ReturnTheSameObjectEveryTime) {
    for (const char* locale : kLocales) {
        const AppLocalizations& l = catalogue(locale);
        // A constant message returns a reference to one stored string, so its address and its
        // character data are the same on every call.
        EXPECT_EQ(&l.confirm(), &l.confirm()) << locale;
        EXPECT_EQ(l.confirm().constData(), l.confirm().constData()) << locale;
        EXPECT_EQ(&l.faqCheckmarksAnswer(), &l.faqCheckmarksAnswer()) << locale;
    }
    // The Traditional Chinese catalogue hands out the Simplified Chinese constant it inherits.
    EXPECT_EQ(&catalogue("zh_TW").deleteFriend(), &catalogue("zh").deleteFriend());
    // zh_Hans_CN resolves to the very object zh gives.
    EXPECT_EQ(&catalogue("zh"), &catalogue("zh_Hans_CN"));
}

// Every message of every catalogue against the JSON data with the fallback rules applied: catches
// texts garbled on their way into C++ (line breaks, quotes, characters beyond the BMP) and wrong
// inheritance. Text placeholders are read with their marks, integer ones with 0.
class CatalogueData : public ::testing::Test {
protected:
    // The data files as the build generated the classes from them; a file that cannot be read stays
    // empty and fails the comparison below.
    static QHash<QString, QJsonObject>& files() {
        // Loaded once per process by a function-local static. meta holds the message list and the
        // fixed texts, and each locale file maps keys to texts.
        static QHash<QString, QJsonObject> loaded = [] {
            QHash<QString, QJsonObject> data;
            for (const char* name : {"meta", "en", "es", "ja", "ko", "zh", "zh_TW"}) {
                QFile f(QStringLiteral(CORVANE_L10N_DATA_DIR "/") + QString::fromLatin1(name) +
                        QStringLiteral(".json"));
                if (f.open(QIODevice::ReadOnly)) {
                    // A file that fails to parse is stored as an empty object, not reported here.
                    data[QString::fromLatin1(name)] = QJsonDocument::fromJson(f.readAll()).object();
                }
            }
            return data;
        }();
        return loaded;
    }

    // A fixed text in meta wins in every locale, then the locale's own entry, then the lookup
    // repeats in zh for zh_TW and in en for the rest. E.g. a key found in neither zh_TW nor zh
    // ends in en after two recursive calls.
    static QString expected(const QString& locale, const QString& key) {
        const QJsonObject fixed = files()[QStringLiteral("meta")][u"fixed"].toObject();
        if (fixed.contains(key)) {
            return fixed[key][locale].toString();
        }
        if (files()[locale].contains(key)) {
            return files()[locale][key].toString();
        }
        return expected(locale == u"zh_TW" ? QStringLiteral("zh") : QStringLiteral("en"), key);
    }
};

TEST_F(CatalogueData, EveryMessageInEveryLocaleMatchesItsData) {
    const QStringList keys = AppLocalizationsReflect::keys();
    // Seven files are meta plus the six locales; fewer means a path or read failure, reported with
    // the data folder.
    ASSERT_EQ(files().size(), 7) << "data files not found in " CORVANE_L10N_DATA_DIR;
    const QJsonObject messages = files()[QStringLiteral("meta")][u"messages"].toObject();
    // Both counts are pinned at 731, so a message added only to the classes or only to the data
    // fails here.
    ASSERT_EQ(keys.size(), 731);
    ASSERT_EQ(messages.size(), 731);
    for (const char* name : kLocales) {
        const QString locale = QString::fromLatin1(name);
        for (const QString& key : keys) {
            QString want = expected(locale, key);
            const QJsonArray marks = messages[key].toArray();
            for (qsizetype i = 0; i < marks.size(); ++i) {
                const QJsonObject mark = marks[i].toObject();
                // Integer marks are filled with 0, so the expected text gets 0 in place of {i};
                // marks flagged constant and text marks stay as written.
                if (mark[u"kind"].toString() == u"integer" && !mark.contains(u"constant")) {
                    want.replace(QStringLiteral("{%1}").arg(i), QStringLiteral("0"));
                }
            }
            // message reads a key through reflection, so text marks are still {n} and integer
            // marks are 0, as built above.
            EXPECT_EQ(AppLocalizationsReflect::message(catalogue(locale), key), want)
                << name << " " << key.toStdString();
        }
    }
    // A line break must survive generation, checked on one answer known to span lines.
    EXPECT_TRUE(catalogue("ja").faqCheckmarksAnswer().contains(u'\n'));
}

}  // namespace
