#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "libso/core_api_http.h"
#include "models/user.h"
#include "pages/shell/conversation_list_model.h"
#include "pages/shell/home_page.h"
#include "pages/shell/message_list_page.h"
#include "real_core_shell.h"
#include "widgets/home_destinations.h"

using testing_support::spinUntil;

namespace {

// The other person: a corvane-peer child process with its own account on the test's relay, driven
// by one JSON command a line.
class Peer {
public:
    explicit Peer(const QString& dir) {
        _process.setProgram(QStringLiteral(CORVANE_PEER_PATH));
        _process.setArguments({QStringLiteral("--dir"), dir, QStringLiteral("--relay"),
                               qEnvironmentVariable("CORVANE_RELAY_DIR"), QStringLiteral("--nickname"),
                               QStringLiteral("Sam")});
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start();
    }
    ~Peer() {
        if (_process.state() != QProcess::NotRunning) {
            _process.write("{\"cmd\":\"quit\"}\n");
            if (!_process.waitForFinished(10000)) {
                _process.kill();
                _process.waitForFinished();
            }
        }
    }

    // The next line the peer prints, or an empty object when none comes.
    QJsonObject line() {
        spinUntil([&] { return _process.canReadLine() || _process.state() == QProcess::NotRunning; });
        if (!_process.canReadLine()) {
            return {};
        }
        return QJsonDocument::fromJson(_process.readLine()).object();
    }
    QJsonObject call(const QString& method, const QJsonObject& args) {
        const QJsonObject command{{"cmd", "call"}, {"method", method}, {"args", args}};
        _process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + "\n");
        return line().value(QStringLiteral("reply")).toObject();
    }

private:
    QProcess _process;
};

const ConversationListModel::Row* conversationWith(HomePage* home, const QString& chatId) {
    ConversationListModel* model = home->messageList()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const auto* found = model->rowAt(row);
        if (found != nullptr && found->conversation.chatId == chatId) {
            return found;
        }
    }
    return nullptr;
}

using FirstMessageTest = RealCoreShellTest;

TEST_F(FirstMessageTest, AFriendsFirstMessageShowsInTheListWithItsBadgeAndTheTabsDot) {
    HomePage* home = registerThroughTheScreens(QStringLiteral("Robin"));
    ASSERT_NE(home, nullptr);
    const QString me = CurrentUser::get().userId;
    ASSERT_FALSE(me.isEmpty());
    EXPECT_FALSE(home->destinations()->hasBadge(0));

    Peer peer(dir.path() + QStringLiteral("/peer"));
    const QJsonObject ready = peer.line();
    ASSERT_TRUE(ready.value(QStringLiteral("ready")).toBool()) << QJsonDocument(ready).toJson().constData();
    const QString peerId = ready.value(QStringLiteral("user_id")).toString();
    ASSERT_FALSE(peerId.isEmpty());

    const QJsonObject request =
        peer.call(QStringLiteral("http.addFriend"), {{"chat_id", me}, {"message", "It's Sam"}});
    ASSERT_EQ(request.value(QStringLiteral("code")).toInt(-1), 0)
        << QJsonDocument(request).toJson().constData();
    const RespStatus accepted = testing_support::await(CoreApi::Http::acceptFriend(peerId));
    ASSERT_TRUE(accepted.ok()) << accepted.message.toStdString();

    const QJsonObject sent =
        peer.call(QStringLiteral("net.sendPlainTextChat"),
                  {{"chat_id", me}, {"chat_type", "P"}, {"text", "hello"}, {"content_type", "text"}});
    ASSERT_EQ(sent.value(QStringLiteral("code")).toInt(-1), 0) << QJsonDocument(sent).toJson().constData();

    ASSERT_TRUE(spinUntil([&] {
        const auto* row = conversationWith(home, peerId);
        return row != nullptr && row->conversation.unreadCount > 0;
    })) << "the peer's conversation never appeared with an unread badge";
    const auto* row = conversationWith(home, peerId);
    EXPECT_EQ(row->conversation.chatType, QStringLiteral("P"));
    EXPECT_EQ(row->conversation.lastMessage.value_or(QString()), QStringLiteral("hello"));
    ASSERT_TRUE(spinUntil([&] { return home->destinations()->hasBadge(0); }));
    EXPECT_TRUE(home->hasUnreadMessages());
}

}  // namespace
