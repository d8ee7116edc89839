// A friend's new picture, as the client's screens follow it through the real core: his conversation
// row and the call screen show what his chat's header shows, without a message from him to wake them.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QScreen>

#include "libso/core_api_http.h"
#include "local_http_server.h"
#include "models/user.h"
#include "pages/calls/call_page.h"
#include "pages/shell/conversation_list_model.h"
#include "pages/shell/conversation_row_delegate.h"
#include "pages/shell/message_list_page.h"
#include "peer_process.h"
#include "real_core_shell.h"
#include "services/calls/call_service.h"
#include "widgets/avatar_painter.h"
#include "widgets/general_avatar.h"

using testing_support::spinUntil;

namespace {

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 6;
}

class AvatarFlows : public RealCoreShellTest {
protected:
    void SetUp() override {
        RealCoreShellTest::SetUp();
        installUiBridgeBindings(&bindings);
        HomePage* home = registerThroughTheScreens(QStringLiteral("Robin"));
        ASSERT_NE(home, nullptr);
        me = CurrentUser::get().userId;
        list = home->messageList();
        peer = std::make_unique<PeerProcess>(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
        ASSERT_TRUE(peer->ready());
        ASSERT_TRUE(peer->requestFriend(me));
        ASSERT_TRUE(testing_support::await(CoreApi::Http::acceptFriend(peer->userId())).ok());
    }
    void TearDown() override {
        peer.reset();
        RealCoreShellTest::TearDown();
        GeneralAvatar::setSources({});
    }

    // The peer's profile picture becomes `address`.
    void peerShows(const QString& address) {
        const QJsonObject edited = peer->call(
            QStringLiteral("storage.http.updateMyProfile"),
            QJsonObject{{"nickname", "Sam"}, {"info", ""}, {"address", ""}, {"avatar_url", address}});
        ASSERT_EQ(edited.value("code").toInt(-1), 0) << QJsonDocument(edited).toJson().toStdString();
    }
    // The peer uploads a picture of `colour` through its core: the core's own file address.
    QString uploaded(const QColor& colour, const QString& name) {
        const QString file = dir.path() + QStringLiteral("/%1.png").arg(name);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(pngBytes(colour, QSize(48, 48))) <= 0) {
            return {};
        }
        out.close();
        return peer->call(QStringLiteral("http.uploadAvatar"), QJsonObject{{"local_file_path", file}})
            .value("data")
            .toObject()
            .value("cdn_url")
            .toString();
    }

    // What the window shows at `point` of `widget`, as last drawn: nothing is painted for the asking.
    QColor onScreen(QWidget* widget, QPoint point) {
        const QPoint at = widget->mapTo(&window, point);
        return window.screen()->grabWindow(window.winId(), at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
    }
    // Inside the disc of the peer's conversation row, left of where its initial would be drawn.
    std::optional<QPoint> peersDisc() {
        for (int i = 0; i < list->model()->rowCount(); ++i) {
            const auto* row = list->model()->rowAt(i);
            if (row != nullptr && row->conversation.chatId == peer->userId()) {
                const QRect r = list->listView()->visualRect(list->model()->index(i));
                return QPoint(r.left() + ConversationRowDelegate::kPadH + 6, r.center().y());
            }
        }
        return std::nullopt;
    }
    bool peersRowShows(const QColor& colour) {
        const auto disc = peersDisc();
        return disc && near(onScreen(list->listView()->viewport(), *disc), colour);
    }

    QObject bindings;
    MessageListPage* list = nullptr;
    QString me;
    std::unique_ptr<PeerProcess> peer;
};

// Each new picture the peer uploads shows in his row once it is there, and on the call screen.
TEST_F(AvatarFlows, AFriendsNewPictureShowsInHisRowWithoutAMessageAndOnTheCallScreen) {
    ASSERT_TRUE(peer->sendText(me, QStringLiteral("hello")));
    ASSERT_TRUE(spinUntil([&] { return peersDisc().has_value(); }, 20'000)) << "no row for the peer";
    ASSERT_TRUE(spinUntil([&] { return peersRowShows(AvatarPainter::colorFor(peer->userId())); }))
        << "the row does not show the peer's initial";

    struct Picture {
        const char* name;
        QColor colour;
        std::function<QString()> address;
    };
    const std::vector<Picture> pictures = {
        {"uploaded", QColor(20, 90, 200), [&] { return uploaded(QColor(20, 90, 200), "first"); }},
        {"uploaded again", QColor(30, 160, 60), [&] { return uploaded(QColor(30, 160, 60), "second"); }},
        {"uploaded a third time", QColor(200, 40, 40),
         [&] { return uploaded(QColor(200, 40, 40), "third"); }},
    };
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        const QString address = p.address();
        ASSERT_FALSE(address.isEmpty());
        ASSERT_NO_FATAL_FAILURE(peerShows(address));
        EXPECT_TRUE(spinUntil([&] { return peersRowShows(p.colour); }, 20'000))
            << "the row kept " << onScreen(list->listView()->viewport(), *peersDisc()).name().toStdString();
    }

    // The call screen shows the same picture as the row (opened as the active-call bar reopens it, so
    // no call is placed).
    auto* call = new CallPage(peer->userId(), QStringLiteral("Sam"), false, false, true);
    navigator->push(call);
    EXPECT_TRUE(spinUntil(
        [&] {
            auto* avatar = call->findChild<GeneralAvatar*>();
            return avatar != nullptr && avatar->shown() == GeneralAvatar::Shown::LocalFile &&
                   near(avatar->grab().toImage().pixelColor(avatar->width() / 2, avatar->height() / 2),
                        pictures.back().colour);
        },
        20'000))
        << "the call screen does not show the peer's picture";
}

}  // namespace
