/*
 * End-to-end tests of media messages between the app under test and a peer that runs in its own
 * process and is driven through its call interface. The fixture builds on RealCoreShellTest. It
 * points the account directories at the global support dir, plays voice through a real GStreamer
 * pipeline into a fakesink, and makes every recorder a fake that yields two seconds of tone.
 * Helpers write files under the test dir, poll the peer until a message's asset is done, and find
 * a message's bubble in the chat view. One test sends a picture, voice and video from the peer and
 * a picture, file and voice back; the other checks that a burn report removes a gallery hidden
 * under another page.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTest>
#include <QtEndian>
#include <cmath>

#include "libso/core_api_http.h"
#include "libso/core_api_storage.h"
#include "libso/kv_keys.h"
#include "libso/kvstore.h"
#include "models/start_send_chat_asset_req.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/message_list_view.h"
#include "pages/chat/private_chat_page.h"
#include "pages/media/full_screen_gallery_page.h"
#include "pages/media/voice_recorder_controls.h"
#include "pages/media/voice_recorder_widget.h"
#include "peer_process.h"
#include "platform/audio_recorder_factory.h"
#include "platform/fake_audio_recorder.h"
#include "platform/gst_audio_player.h"
#include "platform/screen_capture_protection.h"
#include "platform/voice_file.h"
#include "real_core_shell.h"
#include "services/file_service.h"
#include "services/voice_player_service.h"
#include "ui/modal_route.h"
#include "util/local_paths.h"
#include "widgets/media/asset_image_widget.h"
#include "widgets/media/asset_video_widget.h"
#include "widgets/media/asset_voice_widget.h"

using testing_support::spinUntil;

namespace {

// Sample rate shared by tonePcm and the WAV header in the first test, so the header's rate matches
// the samples it describes.
constexpr int kRate = 8000;

// One second of a 440 Hz tone: 16-bit mono PCM at 8 kHz.
QByteArray tonePcm(double seconds) {
    // One 16-bit sample per 1/kRate second, two bytes each, e.g. tonePcm(2) gives 16000 samples in
    // 32000 bytes; a fractional sample count is truncated by the int cast.
    QByteArray pcm(static_cast<int>(seconds * kRate) * 2, '\0');
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < pcm.size() / 2; ++i) {
        // Sample i has phase 2π·440·i/8000 and peak 12000, inside the qint16 range;
        // qToLittleEndian stores it little-endian on any host, the byte order WAV data uses.
        samples[i] = qToLittleEndian(static_cast<qint16>(12000 * std::sin(2 * M_PI * 440 * i / kRate)));
    }
    return pcm;
}

// A file that cannot be opened reads as an empty array, so callers check for non-empty bytes where
// that matters.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class MediaFlowsTest : public RealCoreShellTest {
protected:
    // The base SetUp runs first, then the services are installed. The factory makes a fresh
    // FakeAudioRecorder per call holding two seconds of tone, which lets the recorder reach two
    // elapsed seconds and report a duration of 2.
    void SetUp() override {
        RealCoreShellTest::SetUp();
        // The account's files, as the application root points the views at them.
        setAccountDirsSource([] { return Global::supportDir; }, [] { return Global::currentUserId; });
        // The voice plays for real through GStreamer, into a sink that needs no sound card.
        VoicePlayerService::setInstance(std::make_unique<VoicePlayerService>(
            std::make_unique<GstAudioPlayer>(QStringLiteral("fakesink sync=true"))));
        AudioRecorderFactory::set([] {
            auto r = std::make_unique<FakeAudioRecorder>();
            r->samples = tonePcm(2);
            return r;
        });
    }
    // Playback is stopped before the shell is torn down, and the factory, directory source and
    // player instance are cleared so the next test does not inherit them.
    void TearDown() override {
        VoicePlayerService::instance().stop();
        AudioRecorderFactory::set(nullptr);
        RealCoreShellTest::TearDown();
        setAccountDirsSource(nullptr, nullptr);
        VoicePlayerService::setInstance(nullptr);
    }
    // Registers as Robin through the screens, has the peer send a request and accepts it through
    // the core HTTP API. It asserts inside a void helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test on failure.
    void befriend(PeerProcess& peer) {
        ASSERT_NE(registerThroughTheScreens(QStringLiteral("Robin")), nullptr);
        ASSERT_TRUE(peer.ready());
        ASSERT_TRUE(peer.requestFriend(CurrentUser::get().userId, QStringLiteral("It's Sam")));
        ASSERT_TRUE(testing_support::await(CoreApi::Http::acceptFriend(peer.userId())).ok());
    }
    // Writes under <test dir>/files/, creating parent directories first; a failed open is recorded
    // by EXPECT_TRUE but the path is still returned.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.path() + "/files/" + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Draws a 240×160 picture of a single colour, so any pixel, including the centre, has that
    // colour; QImage::save picks the format from the suffix (png, jpg).
    QString writePicture(const QString& name, QColor colour) {
        QImage image(240, 160, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.path() + "/files/" + name;
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // The peer's copy of the message it received with `cmid`, once its file is downloaded.
    static QJsonObject peerDone(PeerProcess& peer, const QString& chatId, const QString& cmid) {
        QJsonObject found;
        // Polls the peer's 20 most recent messages of the chat for up to 30 s. On timeout the
        // result stays an empty object, which every caller asserts against.
        spinEventLoopUntil(
            [&] {
                const QJsonArray list =
                    peer.call("storage.getMessages", QJsonObject{{"chat_id", chatId}, {"limit", 20}})
                        .value("data")
                        .toArray();
                for (const auto& v : list) {
                    const QJsonObject m = v.toObject();
                    if (m.value("client_message_id").toString() == cmid &&
                        m.value("asset_status").toString() == "done") {
                        found = m;
                        return true;
                    }
                }
                return false;
            },
            30000);
        return found;
    }
    // The peer's local file of a received message, with the extension its content names.
    QString peerFile(PeerProcess& peer, const QJsonObject& m) const {
        // The content field is a JSON string whose object is keyed by the content type, e.g.
        // content_type "file" reads content.file.file_ext; that extension is appended to the asset
        // file's path under the peer's own support dir.
        const QJsonObject content = QJsonDocument::fromJson(m.value("content").toString().toUtf8()).object();
        const QString ext =
            content.value(m.value("content_type").toString()).toObject().value("file_ext").toString();
        return localFilePathUnder(userBaseDirFor(dir.path() + "/peer/support", peer.userId()),
                                  m.value("asset_file_id").toString()) +
               ext;
    }
    // The newest message of my copy of the chat, of this kind.
    static QString newestOwnOfKind(const QString& chatId, const QString& kind) {
        // Returns the first match in the order getMessages gives, and an empty string if there is
        // none or the call fails.
        const auto r = CoreApi::Storage::getMessages(chatId);
        if (r.ok() && r.data) {
            for (const Message& m : *r.data) {
                if (m.contentType == kind && m.senderId == CurrentUser::get().userId) {
                    return m.clientMessageId;
                }
            }
        }
        return {};
    }
    // Each pass looks the message up again, scrolls its row to the middle of the view before
    // asking bubbleAt for it, and succeeds only once that bubble's asset status is done; callers
    // check the result for null.
    MessageBubble* rowOf(PrivateChatPage* page, const QString& sender, const QString& cmid) {
        MessageBubble* bubble = nullptr;
        spinUntil([&] {
            const int at = page->timeline().indexOf(sender, cmid);
            if (at < 0) {
                return false;
            }
            page->listView()->jumpToIndex(at, 0.5);
            bubble = page->listView()->bubbleAt(at);
            return bubble != nullptr && bubble->params().message.assetStatus == "done";
        });
        return bubble;
    }
};

// The peer sends a picture, a video and a voice message: all three show, the picture opens in the
// gallery and the voice plays to its end. Then I send a picture, a file and a recorded voice: the peer
// gets each downloaded with the bytes I sent, the voice with its length and effect.
TEST_F(MediaFlowsTest, PicturesVideosVoicesAndFilesBothWays) {
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    ASSERT_NO_FATAL_FAILURE(befriend(peer));
    const QString me = CurrentUser::get().userId;
    const QString peerId = peer.userId();

    // The peer's three.
    const auto sendAsset = [&](const QString& path, const QString& kind, int duration) {
        const QJsonObject reply = peer.call("net.startSendAsset", QJsonObject{{"chat_type", "P"},
                                                                              {"chat_id", me},
                                                                              {"file_path", path},
                                                                              {"content_type", kind},
                                                                              {"original", false},
                                                                              {"duration", duration},
                                                                              {"effect", "original"}});
        EXPECT_EQ(reply.value("code").toInt(-1), 0) << QJsonDocument(reply).toJson().toStdString();
    };
    sendAsset(writePicture("peer.png", QColor(220, 30, 30)), "image", 0);
    // For one second of tone the data length is 8000 samples × 2 bytes = 16000, written before the
    // PCM itself; the voice is sent with duration 1.
    QByteArray wav = wavHeader(kRate, static_cast<quint32>(tonePcm(1).size()));
    wav += tonePcm(1);
    sendAsset(writeFile("peer_voice.wav", wav), "voice", 1);
    // A video goes out in three calls: init returns a placeholder naming its sender_id and
    // client_message_id, then the thumbnail is attached, then finalize gives the placeholder's
    // video_asset_local_path, duration and size.
    const QString clip = writeFile("peer_clip.mp4", QByteArray(4000, 'v'));
    const QJsonObject placeholder = peer.call("net.initVideoMessage", QJsonObject{{"chat_type", "P"},
                                                                                  {"chat_id", me},
                                                                                  {"file_path", clip},
                                                                                  {"duration", 0},
                                                                                  {"width", 0},
                                                                                  {"height", 0}})
                                        .value("data")
                                        .toObject();
    ASSERT_FALSE(placeholder.isEmpty());
    // The pair of keys naming the placeholder, copied into both the thumbnail and the finalize
    // request.
    const QJsonObject videoId{{"sender_id", placeholder.value("sender_id")},
                              {"client_message_id", placeholder.value("client_message_id")}};
    QJsonObject thumb = videoId;
    thumb.insert("file_path", writePicture("thumb.jpg", QColor(30, 200, 30)));
    ASSERT_EQ(peer.call("net.updateVideoThumbnail", thumb).value("code").toInt(-1), 0);
    QJsonObject finalize = videoId;
    finalize.insert("file_path", placeholder.value("video_asset_local_path"));
    finalize.insert("duration", 2000);
    finalize.insert("width", 320);
    finalize.insert("height", 240);
    finalize.insert("orientation", 0);
    ASSERT_EQ(peer.call("net.finalizeVideoMessage", finalize).value("code").toInt(-1), 0);

    QString pictureId, voiceId, videoMsgId;
    // Waits up to 60 s until three of the peer's messages are done. Each is filed by content type,
    // with anything not image or voice taken as the video, and done counts every finished message
    // from the peer, so exactly three must be.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto r = CoreApi::Storage::getMessages(peerId);
            if (!r.ok() || !r.data) {
                return false;
            }
            int done = 0;
            for (const Message& m : *r.data) {
                if (m.senderId != peerId || m.assetStatus != "done") {
                    continue;
                }
                ++done;
                (m.contentType == "image"   ? pictureId
                 : m.contentType == "voice" ? voiceId
                                            : videoMsgId) = m.clientMessageId;
            }
            return done == 3;
        },
        60000))
        << "the peer's three messages were not all downloaded";

    // The chat pages are installed before the page is pushed, and the test waits for the peer's
    // info to load before reading rows.
    installChatPages(ShellServices::current());
    auto* page = new PrivateChatPage(peerId, QStringLiteral("Sam"));
    navigator->push(page);
    ASSERT_TRUE(spinUntil([&] { return page->peerInfo().has_value(); }));

    // The video shows its thumbnail, ready to play.
    MessageBubble* video = rowOf(page, peerId, videoMsgId);
    ASSERT_NE(video, nullptr);
    auto* videoView = video->findChild<AssetVideoWidget*>();
    ASSERT_NE(videoView, nullptr);
    EXPECT_TRUE(spinUntil([&] { return videoView->look() == AssetVideoWidget::Look::Playable; }));

    // The picture shows, and a tap opens it in the gallery.
    MessageBubble* picture = rowOf(page, peerId, pictureId);
    ASSERT_NE(picture, nullptr);
    auto* pictureView = picture->findChild<AssetImageWidget*>();
    ASSERT_NE(pictureView, nullptr);
    ASSERT_TRUE(spinUntil([&] {
        return pictureView->look() == AssetImageWidget::Look::Picture && !pictureView->picture().isNull();
    }));
    // The centre pixel must be the red the peer drew, showing the downloaded bytes were decoded
    // rather than a placeholder.
    EXPECT_EQ(pictureView->picture().pixelColor(pictureView->picture().rect().center()), QColor(220, 30, 30));
    // A click at the centre of the bubble's content rect opens the gallery on top of the navigator
    // with this one picture; Escape pops it back to the chat page.
    QTest::mouseClick(picture, Qt::LeftButton, {}, picture->geometryNow().content.center());
    FullScreenGalleryPage* gallery = nullptr;
    ASSERT_TRUE(
        spinUntil([&] { return (gallery = qobject_cast<FullScreenGalleryPage*>(navigator->top())); }));
    EXPECT_EQ(gallery->count(), 1);
    EXPECT_FALSE(gallery->currentFailed());
    QTest::keyClick(gallery, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return navigator->top() == page; }));

    // The voice plays to its end.
    MessageBubble* voice = rowOf(page, peerId, voiceId);
    ASSERT_NE(voice, nullptr);
    auto* voiceView = voice->findChild<AssetVoiceWidget*>();
    ASSERT_NE(voiceView, nullptr);
    // The sink runs with sync=true, so the one-second voice plays in real time; the service clears
    // currentMessageId when playback ends, which the 20 s wait watches for.
    voiceView->tapControl();
    VoicePlayerService& player = VoicePlayerService::instance();
    ASSERT_TRUE(spinUntil([&] { return player.isPlaying(); })) << "the voice never started";
    EXPECT_EQ(player.currentMessageId().value_or(QString()), voiceId);
    ASSERT_TRUE(spinUntil([&] { return !player.currentMessageId().has_value(); }, 20000))
        << "the voice never reached its end";
    EXPECT_FALSE(player.isPlaying());

    // Mine to the peer: a picture and a file through the file service, a voice through the recorder.
    FileService files;
    const QString myPicture = writePicture("mine.png", QColor(20, 20, 200));
    const QString myFile = writeFile("notes.txt", "the notes, byte for byte");
    for (const auto& [path, kind] :
         {std::pair{myPicture, QStringLiteral("image")}, std::pair{myFile, QStringLiteral("file")}}) {
        StartSendChatAssetReq req;
        req.chatType = "P";
        req.chatId = peerId;
        req.filePath = path;
        req.contentType = kind;
        req.original = true;
        const CoreReply sent = testing_support::await(files.startSendAsset(req));
        ASSERT_EQ(sent.code, 0) << sent.message.toStdString();
    }
    const QString myPictureId = newestOwnOfKind(peerId, "image");
    const QString myFileId = newestOwnOfKind(peerId, "file");
    ASSERT_FALSE(myPictureId.isEmpty());
    ASSERT_FALSE(myFileId.isEmpty());

    // The first record click starts the fake recorder and the second, after two elapsed seconds,
    // stops it. Choosing the original effect puts the widget back through to ready, after which
    // the raw file's bytes are kept to compare with what the peer downloads.
    showVoiceRecorderSheet(page, peerId, "P");
    VoiceRecorderWidget* recorder = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (recorder = window.findChild<VoiceRecorderWidget*>()); }));
    recorder->recordButton()->click();
    ASSERT_EQ(recorder->phase(), VoiceRecorderWidget::Phase::recording);
    ASSERT_TRUE(spinUntil([&] { return recorder->elapsedSeconds() >= 2; }, 10000));
    recorder->recordButton()->click();
    ASSERT_TRUE(spinUntil([&] { return recorder->phase() == VoiceRecorderWidget::Phase::ready; }));
    auto* original = recorder->findChild<VoiceEffectChip*>("voiceEffect_original");
    ASSERT_NE(original, nullptr);
    original->click();
    ASSERT_TRUE(spinUntil([&] { return recorder->phase() == VoiceRecorderWidget::Phase::ready; }));
    const QString recorded = recorder->rawPath().value_or(QString());
    const QByteArray recordedBytes = readAll(recorded);
    ASSERT_FALSE(recordedBytes.isEmpty());
    // Sending closes the sheet; only then is the voice message looked up in my copy of the chat.
    recorder->sendButton()->click();
    ASSERT_TRUE(spinUntil([&] { return window.findChild<VoiceRecorderWidget*>() == nullptr; }))
        << "the recorder sheet did not close after its send";
    const QString myVoiceId = newestOwnOfKind(peerId, "voice");
    ASSERT_FALSE(myVoiceId.isEmpty());

    const QJsonObject gotPicture = peerDone(peer, me, myPictureId);
    ASSERT_FALSE(gotPicture.isEmpty()) << "the peer never downloaded my picture";
    EXPECT_EQ(readAll(peerFile(peer, gotPicture)), readAll(myPicture));
    const QJsonObject gotFile = peerDone(peer, me, myFileId);
    ASSERT_FALSE(gotFile.isEmpty()) << "the peer never downloaded my file";
    EXPECT_EQ(readAll(peerFile(peer, gotFile)), readAll(myFile));
    const QJsonObject fileContent =
        QJsonDocument::fromJson(gotFile.value("content").toString().toUtf8()).object();
    EXPECT_EQ(fileContent.value("file").toObject().value("file_name").toString(), "notes.txt");
    const QJsonObject gotVoice = peerDone(peer, me, myVoiceId);
    ASSERT_FALSE(gotVoice.isEmpty()) << "the peer never downloaded my voice";
    EXPECT_EQ(readAll(peerFile(peer, gotVoice)), recordedBytes);
    const QJsonObject voicePart = QJsonDocument::fromJson(gotVoice.value("content").toString().toUtf8())
                                      .object()
                                      .value("voice")
                                      .toObject();
    // The recorded two seconds of tone arrive as duration 2, with the effect chosen in the
    // recorder.
    EXPECT_EQ(voicePart.value("duration").toInt(), 2);
    EXPECT_EQ(voicePart.value("effect").toString(), "original");
}

// The peer reads my burn-after-reading picture while I have it open in the gallery under another page
// (as the lock or a call screen covers it): the burn report takes the gallery out of the stack, so the
// picture does not show again when the cover goes, and its protection ends.
TEST_F(MediaFlowsTest, ABurnReportRemovesTheGalleryFromUnderACover) {
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    ASSERT_NO_FATAL_FAILURE(befriend(peer));
    const QString me = CurrentUser::get().userId;
    const QString peerId = peer.userId();
    // A burn TTL of 1 for this chat is stored before sending, so the picture goes out with burnTtl
    // 1.
    ASSERT_TRUE(testing_support::await(KVStore::set(KvKey::chatBurnTtlKey(peerId), 1)).ok());

    FileService files;
    const QString picture = writePicture("secret.png", QColor(200, 120, 20));
    StartSendChatAssetReq req;
    req.chatType = "P";
    req.chatId = peerId;
    req.filePath = picture;
    req.contentType = "image";
    const CoreReply sent = testing_support::await(files.startSendAsset(req));
    ASSERT_EQ(sent.code, 0) << sent.message.toStdString();
    const QString cmid = newestOwnOfKind(peerId, "image");
    ASSERT_FALSE(cmid.isEmpty());
    QString fileId;
    // Waits until my stored copy shows burnTtl 1, taking its asset file id, which the gallery
    // needs alongside the local path.
    ASSERT_TRUE(spinUntil([&] {
        const auto r = CoreApi::Storage::getMessages(peerId);
        for (const Message& m : r.data.value_or(QList<Message>())) {
            if (m.clientMessageId == cmid && m.parsedContent().burnTtl == 1) {
                fileId = m.assetFileId;
            }
        }
        return !fileId.isEmpty();
    })) << "my picture was not sent as burn-after-reading";
    ASSERT_FALSE(peerDone(peer, me, cmid).isEmpty()) << "the peer never received the picture";

    // The page under the gallery, which must be on top again once the cover is popped.
    QWidget* home = navigator->top();
    openImageGallery(home, {{picture, fileId}}, 0, true);
    // QPointer becomes null when the gallery is destroyed, so the wait below can see its removal
    // without touching a deleted object.
    QPointer<FullScreenGalleryPage> gallery;
    ASSERT_TRUE(
        spinUntil([&] { return (gallery = qobject_cast<FullScreenGalleryPage*>(navigator->top())); }));
    // The open gallery holds exactly one screen-capture protection.
    EXPECT_EQ(ScreenCaptureProtection::activeCount(), 1);
    // The cover is pushed above the gallery, so the gallery is no longer the top page when the
    // burn arrives.
    auto* cover = new QWidget();
    cover->setObjectName(QStringLiteral("cover"));
    navigator->push(cover);
    ASSERT_EQ(navigator->top(), cover);

    // The peer opens it: its burn notice starts my countdown, and my copy burns a second later.
    const QJsonObject read = peer.call(
        "burn.markRead", QJsonObject{{"sender_id", me}, {"client_message_id", cmid}, {"ttl_seconds", 1}});
    ASSERT_EQ(read.value("code").toInt(-1), 0) << QJsonDocument(read).toJson().toStdString();
    ASSERT_TRUE(spinUntil(
        [&] {
            // Pending deleteLater calls are flushed on each pass, so a gallery scheduled for
            // deletion is destroyed and the QPointer clears.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return gallery.isNull();
        },
        30000))
        << "the gallery stayed under the cover after the burn";
    // With the gallery gone its protection is released, while the cover stays on top.
    EXPECT_EQ(ScreenCaptureProtection::activeCount(), 0);
    EXPECT_EQ(navigator->top(), cover);
    // Popping the cover must land on the home page, not on the burned picture.
    navigator->pop();
    EXPECT_EQ(navigator->top(), home) << "the burned picture shows again";
}

}  // namespace
