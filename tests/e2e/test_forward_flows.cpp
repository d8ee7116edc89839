#include <gtest/gtest.h>

#include <algorithm>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "common/global.h"
#include "libso/core_api_http.h"
#include "libso/core_api_net.h"
#include "libso/core_api_storage.h"
#include "models/user.h"
#include "pages/chat/action_icons.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/forward_message.h"
#include "pages/chat/multi_select_bar.h"
#include "pages/chat/private_chat_page.h"
#include "peer_process.h"
#include "real_core_shell.h"
#include "util/local_paths.h"
#include "widgets/contacts/contact_selector_widget.h"

using testing_support::spinUntil;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ForwardFlowsTest : public RealCoreShellTest {
protected:
    void befriend(PeerProcess& peer) {
        ASSERT_NE(registerThroughTheScreens(QStringLiteral("Robin")), nullptr);
        ASSERT_TRUE(peer.ready());
        ASSERT_TRUE(peer.requestFriend(CurrentUser::get().userId, QStringLiteral("It's Sam")));
        ASSERT_TRUE(testing_support::await(CoreApi::Http::acceptFriend(peer.userId())).ok());
    }
    // My stored copy of a message in the chat with the peer that `match` accepts.
    std::optional<Message> mine(const QString& peerId, const std::function<bool(const Message&)>& match) {
        const auto r = CoreApi::Storage::getMessages(peerId);
        if (r.ok() && r.data) {
            for (const Message& m : *r.data) {
                if (match(m)) {
                    return m;
                }
            }
        }
        return std::nullopt;
    }
    // The peer's stored messages in its chat with me that I sent.
    static QList<QJsonObject> peerCopiesFromMe(PeerProcess& peer, const QString& me) {
        QList<QJsonObject> out;
        const QJsonObject reply =
            peer.call(QStringLiteral("storage.getMessages"), QJsonObject{{"chat_id", me}, {"limit", 50}});
        for (const QJsonValue& v : reply.value("data").toArray()) {
            if (v.toObject().value("sender_id").toString() == me) {
                out.append(v.toObject());
            }
        }
        return out;
    }
    static QString textOf(const QJsonObject& m) {
        return QJsonDocument::fromJson(m.value("content").toString().toUtf8())
            .object()
            .value("text")
            .toString();
    }
    static QString extOf(const QString& content) {
        const QJsonObject c = QJsonDocument::fromJson(content.toUtf8()).object();
        return c.value("image").toObject().value("file_ext").toString();
    }
    // The chat screens as the application installs them; what they open goes onto this test's
    // navigator and into `pushed`, the errors they show into `errors`.
    void openChatPagesHere() {
        installChatPages(ShellServices::current());
        ShellServices::current().pushPage = [this](QWidget*,
                                                   ShellServices::PageFactory make) -> QCoro::Task<QVariant> {
            QWidget* page = make ? make() : nullptr;
            pushed.append(page);
            if (page) {
                navigator->push(page);
            }
            co_return QVariant();
        };
        ShellServices::current().showError = [this](QWidget*, const QString& text) { errors.append(text); };
    }
    void TearDown() override {
        setAccountDirsSource(nullptr, nullptr);
        RealCoreShellTest::TearDown();
    }

    QList<QPointer<QWidget>> pushed;
    QStringList errors;
};

TEST_F(ForwardFlowsTest, ReceivedTextAndPictureGoBackToThePeerAndABurnMessageIsRefused) {
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    ASSERT_NO_FATAL_FAILURE(befriend(peer));
    const QString me = CurrentUser::get().userId;
    const QString peerId = peer.userId();
    // Where the client finds the account's files, as the application's start-up sets it.
    setAccountDirsSource([] { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); },
                         [] { return Global::currentUserId; });

    // The peer sends a text and a picture; both arrive here, the picture downloaded.
    ASSERT_TRUE(peer.sendText(me, QStringLiteral("pass this on")));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(10, 120, 200));
    const QString picturePath = dir.path() + QStringLiteral("/sky.png");
    ASSERT_TRUE(picture.save(picturePath));
    const QByteArray pictureBytes = readAll(picturePath);
    const QJsonObject sent =
        peer.call(QStringLiteral("net.startSendAsset"), QJsonObject{{"chat_type", "P"},
                                                                    {"chat_id", me},
                                                                    {"file_path", picturePath},
                                                                    {"content_type", "image"},
                                                                    {"original", false},
                                                                    {"duration", 0},
                                                                    {"effect", ""}});
    ASSERT_EQ(sent.value("code").toInt(-1), 0) << QJsonDocument(sent).toJson().toStdString();
    std::optional<Message> text, image;
    ASSERT_TRUE(spinUntil(
        [&] {
            text = mine(peerId, [](const Message& m) { return m.parsedContent().text == "pass this on"; });
            image = mine(peerId, [](const Message& m) {
                return m.contentType == QLatin1String("image") && m.assetStatus == QLatin1String("done");
            });
            return text && image;
        },
        30000))
        << "the text or the picture never arrived";
    ASSERT_EQ(readAll(localFilePath(image->assetFileId) + extOf(image->content)), pictureBytes);

    // Both chosen in the chat and forwarded back through the forward page.
    openChatPagesHere();
    auto* chat = new PrivateChatPage(peerId, QStringLiteral("Sam"));
    navigator->push(chat);
    ASSERT_TRUE(spinUntil([&] { return chat->peerInfo().has_value() && chat->timeline().count() >= 2; }));
    const int textRow = chat->timeline().indexOf(peerId, text->clientMessageId);
    const int imageRow = chat->timeline().indexOf(peerId, image->clientMessageId);
    ASSERT_GE(textRow, 0);
    ASSERT_GE(imageRow, 0);
    chat->rowParams(textRow).onEnterMultiSelect();
    chat->_toggleSelection(chat->timeline().messages()[imageRow]);
    ASSERT_EQ(chat->selection().count(), 2);
    ASSERT_TRUE(chat->multiSelectBar()->forwardButton()->isVisibleTo(chat->multiSelectBar()));
    chat->multiSelectBar()->forwardButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !pushed.isEmpty(); }));
    QPointer<ForwardMessage> forward = qobject_cast<ForwardMessage*>(pushed.first().data());
    ASSERT_FALSE(forward.isNull());
    // The real core answers the picker's lists without holding the screen; the friend is among them.
    ASSERT_TRUE(spinUntil([&] { return !forward->selector()->loading(); }));
    const auto& friends = forward->selector()->state().filteredFriends();
    ASSERT_TRUE(std::any_of(friends.cbegin(), friends.cend(),
                            [&](const UserSimpleInfo& u) { return u.userId == peerId; }));
    forward->selector()->toggleUser(peerId);
    ASSERT_EQ(forward->sendButton()->text(), "Send (1)");
    forward->sendButton()->click();
    ASSERT_TRUE(spinUntil([&] { return forward.isNull() || !errors.isEmpty(); }, 20000));
    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    ASSERT_TRUE(spinUntil([&] { return forward.isNull(); })) << "the forward page did not close";

    // The peer gets both copies, each "done", the picture with the same bytes.
    QJsonObject textCopy, imageCopy;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const QJsonObject& m : peerCopiesFromMe(peer, me)) {
                if (textOf(m) == "pass this on") {
                    textCopy = m;
                } else if (m.value("content_type").toString() == "image" &&
                           m.value("asset_status").toString() == "done") {
                    imageCopy = m;
                }
            }
            return !textCopy.isEmpty() && !imageCopy.isEmpty();
        },
        30000))
        << "the forwarded copies never reached the peer";
    const QString peerFiles = userBaseDirFor(dir.path() + QStringLiteral("/peer/support"), peerId);
    const QString copyPath = localFilePathUnder(peerFiles, imageCopy.value("asset_file_id").toString()) +
                             extOf(imageCopy.value("content").toString());
    EXPECT_EQ(readAll(copyPath), pictureBytes);

    // A burn-after-reading message from the peer cannot be forwarded, even asked for directly.
    ASSERT_EQ(peer.call(QStringLiteral("kv.set"), QJsonObject{{"key", "chatBurnTtl:" + me}, {"value", 10}})
                  .value("code")
                  .toInt(-1),
              0);
    ASSERT_TRUE(peer.sendText(me, QStringLiteral("read once")));
    std::optional<Message> burn;
    ASSERT_TRUE(spinUntil(
        [&] {
            burn = mine(peerId, [](const Message& m) { return m.parsedContent().text == "read once"; });
            return burn.has_value();
        },
        30000));
    ASSERT_GE(burn->parsedContent().burnTtl, 1);
    const RespStatus refused =
        testing_support::await(CoreApi::Net::forwardLocalMsgs({*burn, *text}, {peerId}, {}));
    EXPECT_NE(refused.code, 0);
    EXPECT_FALSE(refused.message.isEmpty());
    // A later forward that succeeds marks the point by which anything copied would have arrived.
    ASSERT_TRUE(testing_support::await(CoreApi::Net::forwardLocalMsgs({*text}, {peerId}, {})).ok());
    int textCopies = 0;
    ASSERT_TRUE(spinUntil(
        [&] {
            textCopies = 0;
            for (const QJsonObject& m : peerCopiesFromMe(peer, me)) {
                textCopies += textOf(m) == "pass this on" ? 1 : 0;
            }
            return textCopies == 2;
        },
        30000));
    for (const QJsonObject& m : peerCopiesFromMe(peer, me)) {
        EXPECT_NE(textOf(m), "read once") << "a burn message was copied";
    }
}

// Three messages chosen in an order of their own and forwarded: the peer gets them as they were
// written, the oldest first, in the order the chat shows them.
TEST_F(ForwardFlowsTest, ChosenMessagesArriveOldestFirstWhateverTheOrderOfChoosing) {
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    ASSERT_NO_FATAL_FAILURE(befriend(peer));
    const QString me = CurrentUser::get().userId;
    const QString peerId = peer.userId();
    const QStringList written{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    QList<Message> received;
    for (const QString& text : written) {
        ASSERT_TRUE(peer.sendText(me, text));
        std::optional<Message> arrived;
        ASSERT_TRUE(spinUntil(
            [&] {
                arrived = mine(peerId, [&](const Message& m) { return m.parsedContent().text == text; });
                return arrived.has_value();
            },
            30000))
            << text.toStdString() << " never arrived";
        received.append(*arrived);
    }

    openChatPagesHere();
    auto* chat = new PrivateChatPage(peerId, QStringLiteral("Sam"));
    navigator->push(chat);
    ASSERT_TRUE(spinUntil([&] { return chat->peerInfo().has_value() && chat->timeline().count() >= 3; }));
    const auto rowOf = [&](int i) { return chat->timeline().indexOf(peerId, received[i].clientMessageId); };
    ASSERT_GE(rowOf(0), 0);
    ASSERT_GE(rowOf(1), 0);
    ASSERT_GE(rowOf(2), 0);
    chat->rowParams(rowOf(1)).onEnterMultiSelect();
    chat->_toggleSelection(chat->timeline().messages()[rowOf(2)]);
    chat->_toggleSelection(chat->timeline().messages()[rowOf(0)]);
    ASSERT_EQ(chat->selection().count(), 3);
    chat->multiSelectBar()->forwardButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !pushed.isEmpty(); }));
    QPointer<ForwardMessage> forward = qobject_cast<ForwardMessage*>(pushed.first().data());
    ASSERT_FALSE(forward.isNull());
    ASSERT_TRUE(spinUntil([&] { return !forward->selector()->loading(); }));
    forward->selector()->toggleUser(peerId);
    forward->sendButton()->click();
    ASSERT_TRUE(spinUntil([&] { return forward.isNull() || !errors.isEmpty(); }, 20000));
    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();

    // The peer's chat, in the order it shows its messages.
    QList<QJsonObject> copies;
    ASSERT_TRUE(spinUntil(
        [&] {
            copies.clear();
            for (const QJsonObject& m : peerCopiesFromMe(peer, me)) {
                if (written.contains(textOf(m))) {
                    copies.append(m);
                }
            }
            return copies.size() == 3;
        },
        30000))
        << "the forwarded copies never reached the peer";
    std::stable_sort(copies.begin(), copies.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value("timestamp").toInteger() < b.value("timestamp").toInteger();
    });
    QStringList arrived;
    for (const QJsonObject& m : copies) {
        arrived.append(textOf(m));
    }
    EXPECT_EQ(arrived, written);
}

}  // namespace
