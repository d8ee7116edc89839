/*
 * Sends files between two fixture peers: a plain file, a raw picture, a video with and without a
 * thumbnail, a forward and a burn-after-reading image. In each case the receiver's stored copy and
 * downloaded file are compared with what was sent. sendAsset starts the upload and reads back the
 * sender's newest stored message for that chat as the one just sent. done() waits for the
 * receiver's copy to reach asset_status done. localPath, writeFile and readFile come from the
 * fixture and turn a peer, a file id and an extension into the path where that peer keeps the
 * file.
 */
#include <filesystem>

#include "messaging_fixture.h"

using namespace corvane::core;
using corvane::core::testing::MessagingFixture;

namespace {

// The smallest PNG header that says 3 x 2 pixels, and some bytes after it.
std::string pngBytes() {
    std::string b = "\x89PNG\r\n\x1a\n";
    // The explicit length of 8 is needed because these bytes contain NULs, where a plain literal
    // would end the std::string.
    b += std::string("\0\0\0\x0dIHDR", 8);
    b += std::string("\0\0\0\x03\0\0\0\x02", 8);
    b += "rest of the picture";
    return b;
}

class FilesTest : public MessagingFixture {
protected:
    // Duration is 3 only for voice and 0 otherwise. After the call the clock moves one
    // millisecond, and the sent message is taken as row 0 of a one-row page, which relies on pages
    // listing the newest message first.
    nlohmann::json sendAsset(Peer& from, Peer& to, const std::string& path, const std::string& kind) {
        const auto reply = call(from, "net.startSendAsset",
                                {{"chat_type", "P"},
                                 {"chat_id", to.id},
                                 {"file_path", path},
                                 {"content_type", kind},
                                 {"original", false},
                                 {"duration", kind == "voice" ? 3 : 0},
                                 {"effect", ""}});
        EXPECT_EQ(reply["code"], 0) << reply["message"];
        clock->advanceMs(1);
        return call(from, "storage.getMessages", {{"chat_id", to.id}, {"limit", 1}})["data"][0];
    }
    // cmid is captured by value, so the predicate stays valid after the caller's string is gone.
    static std::function<bool(const nlohmann::json&)> done(const std::string& cmid) {
        return [=](const nlohmann::json& m) {
            return m["client_message_id"] == cmid && m["asset_status"] == "done";
        };
    }
    static nlohmann::json contentOf(const nlohmann::json& m) {
        return nlohmann::json::parse(m["content"].get<std::string>());
    }
};

}  // namespace

TEST_F(FilesTest, FilesAndPicturesArriveByteForByte) {
    // For 300,000 bytes the download must report progress at least twice and at most eleven times.
    const std::string payload(300'000, 'z');
    const auto file = sendAsset(alice, bob, writeFile("report.pdf", payload), "file");
    EXPECT_EQ(file["status"], "sent");
    const auto got = waitMessage(bob, done(file["client_message_id"]));
    EXPECT_EQ(contentOf(got)["file"]["file_name"], "report.pdf");
    EXPECT_EQ(readFile(localPath(bob, got["asset_file_id"], ".pdf")), payload);
    // The download reported its progress on the way, ending at the whole stored file.
    std::vector<nlohmann::json> progress;
    // Progress events are not waited on; they are gathered afterwards from the events the client
    // set aside in skipped while waitMessage looked for the message.
    for (const auto& e : bob.client->skipped) {
        if (e.name == "assetDownloadProgress") {
            progress.push_back(nlohmann::json::parse(e.payload));
        }
    }
    ASSERT_GE(progress.size(), 2u);
    EXPECT_LE(progress.size(), 11u);
    EXPECT_EQ(progress.back()["client_message_id"], file["client_message_id"]);
    EXPECT_EQ(progress.back()["received"], progress.back()["total"]);
    // total is larger than the 300,000 plain bytes, so progress counts the stored file rather than
    // the payload.
    EXPECT_GT(progress.back()["total"].get<uint64_t>(), payload.size());
    EXPECT_LT(progress.front()["received"].get<uint64_t>(), progress.back()["received"].get<uint64_t>());

    std::vector<uint8_t> png;
    for (const char c : pngBytes()) {
        png.push_back(static_cast<uint8_t>(c));
    }
    // The picture travels as a separate binary argument beside the JSON text, so the request goes
    // through core->call directly, and code and message are read from the reply struct.
    const auto reply = alice.core->call(
        {"net.startSendAssetImageRawBytes",
         nlohmann::json{{"ext", ".png"}, {"chat_id", bob.id}, {"chat_type", "P"}}.dump(), png});
    ASSERT_EQ(reply.code, 0) << reply.message;
    const auto picture = waitMessage(bob, [](const nlohmann::json& m) {
        return m["content_type"] == "image" && m["asset_status"] == "done";
    });
    const auto image = contentOf(picture)["image"];
    // Width and height come from the header bytes alone, since the rest of the data is not a real
    // image.
    EXPECT_EQ(image["width"], 3);
    EXPECT_EQ(image["height"], 2);
    EXPECT_EQ(readFile(localPath(bob, picture["asset_file_id"], ".png")), pngBytes());

    // A file path that does not exist must be refused.
    EXPECT_NE(call(alice, "net.startSendAsset",
                   {{"chat_type", "P"},
                    {"chat_id", bob.id},
                    {"file_path", files.sub("none")},
                    {"content_type", "file"},
                    {"original", false},
                    {"duration", 0},
                    {"effect", ""}})["code"],
              0);
    // An extension containing a path separator and .. must be refused, not used to build a file
    // name.
    EXPECT_NE(
        alice.core
            ->call({"net.startSendAssetImageRawBytes",
                    nlohmann::json{{"ext", "/../x"}, {"chat_id", bob.id}, {"chat_type", "P"}}.dump(), png})
            .code,
        0);
}

TEST_F(FilesTest, AFailedDownloadCanBeRetried) {
    const auto sent = sendAsset(alice, bob, writeFile("a.txt", "abc"), "file");
    const auto got = waitMessage(bob, done(sent["client_message_id"]));
    const auto path = localPath(bob, got["asset_file_id"], ".txt");
    // Deleting the download leaves bob's message in place, so retryDownload must fetch the same
    // bytes back to the same path.
    std::filesystem::remove(path);
    ASSERT_EQ(call(bob, "net.retryDownload",
                   {{"sender_id", alice.id}, {"client_message_id", sent["client_message_id"]}})["code"],
              0);
    EXPECT_EQ(readFile(path), "abc");
}

TEST_F(FilesTest, VideosWithAndWithoutThumbnail) {
    const auto video = writeFile("clip.mp4", std::string(5000, 'v'));
    const auto thumb = writeFile("thumb.jpg", "jpeg bytes");
    // Zero duration and size are placeholders; the reply already holds a local copy of the video,
    // and its sender and client ids name the message in the thumbnail and finalize calls.
    auto placeholder = call(alice, "net.initVideoMessage",
                            {{"chat_type", "P"},
                             {"chat_id", bob.id},
                             {"file_path", video},
                             {"duration", 0},
                             {"width", 0},
                             {"height", 0}})["data"];
    ASSERT_TRUE(placeholder.contains("video_asset_local_path"));
    EXPECT_EQ(readFile(placeholder["video_asset_local_path"]), readFile(video));
    const nlohmann::json id = {{"sender_id", placeholder["sender_id"]},
                               {"client_message_id", placeholder["client_message_id"]}};
    auto withThumb = id;
    withThumb["file_path"] = thumb;
    EXPECT_EQ(call(alice, "net.updateVideoThumbnail", withThumb)["code"], 0);
    auto finalize = id;
    // Finalizing supplies the real duration and size, and the receiver's content reports the
    // duration 4000 given here.
    finalize.update({{"file_path", placeholder["video_asset_local_path"]},
                     {"duration", 4000},
                     {"width", 1920},
                     {"height", 1080},
                     {"orientation", 0}});
    ASSERT_EQ(call(alice, "net.finalizeVideoMessage", finalize)["code"], 0);
    const auto got = waitMessage(bob, done(placeholder["client_message_id"]));
    EXPECT_FALSE(got["thumbnail_file_id"].get<std::string>().empty());
    EXPECT_EQ(readFile(localPath(bob, got["thumbnail_file_id"], ".jpg")), "jpeg bytes");
    EXPECT_EQ(readFile(localPath(bob, got["asset_file_id"], ".mp4")), readFile(video));
    EXPECT_EQ(contentOf(got)["video"]["duration"], 4000);

    // Without a thumbnail the receiver's client is asked for one.
    clock->advanceMs(1);
    placeholder = call(alice, "net.initVideoMessage",
                       {{"chat_type", "P"},
                        {"chat_id", bob.id},
                        {"file_path", video},
                        {"duration", 0},
                        {"width", 0},
                        {"height", 0}})["data"];
    // This time only the ids and the path are given, with no thumbnail and no dimensions.
    ASSERT_EQ(call(alice, "net.finalizeVideoMessage",
                   {{"sender_id", placeholder["sender_id"]},
                    {"client_message_id", placeholder["client_message_id"]},
                    {"file_path", placeholder["video_asset_local_path"]}})["code"],
              0);
    // Bob's core asks its own client for a thumbnail, pointing at its copy of the video; the
    // client answers through updateReceivedVideoThumbnail.
    const auto ask = waitEvent(bob, "assetVideoThumbnailUpdated");
    EXPECT_EQ(ask["client_message_id"], placeholder["client_message_id"]);
    EXPECT_EQ(readFile(ask["file_path"]), readFile(video));
    ASSERT_EQ(call(bob, "net.updateReceivedVideoThumbnail",
                   {{"sender_id", alice.id},
                    {"client_message_id", placeholder["client_message_id"]},
                    {"file_path", thumb}})["code"],
              0);
    const auto updated = waitMessage(bob, [&](const nlohmann::json& m) {
        return m["client_message_id"] == placeholder["client_message_id"] &&
               !m["thumbnail_file_id"].get<std::string>().empty();
    });
    EXPECT_EQ(readFile(localPath(bob, updated["thumbnail_file_id"], ".jpg")), "jpeg bytes");
}

TEST_F(FilesTest, ForwardSendsNewCopiesOfTheStoredMessages) {
    const auto sent = sendAsset(bob, alice, writeFile("notes.txt", "forward me"), "file");
    const auto received = waitMessage(alice, done(sent["client_message_id"]));
    // The whole stored message object is passed in. Bob gets it as a new message from alice with a
    // fresh client id and its own download.
    ASSERT_EQ(call(alice, "net.forwardLocalMsgs",
                   {{"messages", {received}},
                    {"user_ids", {bob.id}},
                    {"local_group_ids", nlohmann::json::array()}})["code"],
              0);
    const auto copy = waitMessage(bob, [&](const nlohmann::json& m) {
        return m["sender_id"] == alice.id && m["asset_status"] == "done";
    });
    EXPECT_NE(copy["client_message_id"], sent["client_message_id"]);
    EXPECT_EQ(readFile(localPath(bob, copy["asset_file_id"], ".txt")), "forward me");
    // A message whose client id is not in alice's store makes the forward fail.
    auto unknown = received;
    unknown["client_message_id"] = "nope";
    EXPECT_NE(call(alice, "net.forwardLocalMsgs", {{"messages", {unknown}}, {"user_ids", {bob.id}}})["code"],
              0);
}

TEST_F(FilesTest, BurnAfterReadingExpiresOnBothSides) {
    // A chatBurnTtl of 10 for bob's chat makes alice's next send carry burn_ttl 10 in its content.
    ASSERT_EQ(
        call(alice, "kv.set", {{"key", "chatBurnTtl:" + bob.id}, {"value", 10}, {"ttl_seconds", 0}})["code"],
        0);
    const auto sent = sendAsset(alice, bob, writeFile("secret.png", pngBytes()), "image");
    EXPECT_EQ(contentOf(sent)["burn_ttl"], 10);
    const auto got = waitMessage(bob, done(sent["client_message_id"]));
    const auto bobFile = localPath(bob, got["asset_file_id"], ".png");
    ASSERT_TRUE(std::filesystem::exists(bobFile));

    // Bob asks for 999 seconds, but the saved expiry is the sender's 10 s from now, i.e. nowMs +
    // 10,000.
    ASSERT_EQ(call(bob, "burn.markRead",
                   {{"sender_id", alice.id},
                    {"client_message_id", sent["client_message_id"]},
                    {"ttl_seconds", 999}})["code"],
              0);
    const auto expiring = [&](const nlohmann::json& m) {
        return m["client_message_id"] == sent["client_message_id"] &&
               m["metadata"].get<std::string>().find("burn_expire_at") != std::string::npos;
    };
    const auto opened = waitMessage(bob, expiring);
    EXPECT_EQ(nlohmann::json::parse(opened["metadata"].get<std::string>())["burn_expire_at"],
              clock->nowMs() + 10'000)
        << "the sender's time counts, not the reader's";
    // Alice's copy gets burn_expire_at too, so the timer runs on both sides.
    waitMessage(alice, expiring);

    // Moving the clock exactly 10,000 ms reaches the expiry; each side then reports one
    // assetBurned event, marks the message burned and clears its asset_file_id.
    clock->advanceMs(10'000);
    for (Peer* p : {&bob, &alice}) {
        const auto burned = waitEvent(*p, "assetBurned");
        ASSERT_EQ(burned.size(), 1u);
        const auto m = waitMessage(*p, is(sent["client_message_id"], "burned"));
        EXPECT_EQ(m["asset_file_id"], "");
    }
    // Bob's downloaded file is gone from disk, and a later cleanup call still succeeds.
    EXPECT_FALSE(std::filesystem::exists(bobFile));
    EXPECT_EQ(call(bob, "burn.cleanup", "")["code"], 0);
}
