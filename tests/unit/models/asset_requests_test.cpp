/*
 * Checks the JSON form of two asset request records. A start-send request's encoded text must
 * parse back to its own toJson object, with exactly seven keys and correctly typed values. A
 * video-thumb update request must refuse bad values for its text keys and survive a
 * toJson/fromJson round trip.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "models/start_send_chat_asset_req.h"
#include "models/update_chat_video_thumb_req.h"
#include "record_cases.h"

TEST(StartSendChatAssetReq, EncodesAllSevenKeysWithTheirJsonTypes) {
    const StartSendChatAssetReq voice{QStringLiteral("P"),
                                      QStringLiteral("u2"),
                                      QStringLiteral("/tmp/v.m4a"),
                                      QStringLiteral("voice"),
                                      false,
                                      7,
                                      QStringLiteral("echo")};
    // Parsing the encoded text back and comparing it with toJson ties the string encoder to the
    // object writer.
    const QJsonObject json = QJsonDocument::fromJson(voice.encode().toUtf8()).object();
    EXPECT_EQ(json, voice.toJson());
    EXPECT_EQ(sortedKeys(json), sortedList({"chat_type", "chat_id", "file_path", "content_type", "original",
                                            "duration", "effect"}));
    EXPECT_TRUE(json.value(QLatin1String("original")).isBool());
    EXPECT_FALSE(json.value(QLatin1String("original")).toBool());
    EXPECT_EQ(json.value(QLatin1String("duration")).toInteger(), 7);
    EXPECT_EQ(json.value(QLatin1String("effect")).toString(), QStringLiteral("echo"));

    // A copy with original flipped shows the flag is written from the field, not fixed at false.
    StartSendChatAssetReq picture = voice;
    picture.original = true;
    EXPECT_TRUE(picture.toJson().value(QLatin1String("original")).toBool());
}

TEST(UpdateChatVideoThumbReq, RequiresThreeTextsAndRoundTrips) {
    // Each case pairs a key, a JSON text and whether the read should succeed: a numeric or null
    // value for a text key fails, while an unknown extra key is accepted.
    expectReadOutcomes<UpdateChatVideoThumbReq>(
        R"({"sender_id":"u1","client_message_id":"m1","file_path":"/v.mp4"})",
        {
            {"sender_id", nullptr, false},
            {"client_message_id", "null", false},
            {"file_path", "1", false},
            {"extra", "1", true},
        });
    const UpdateChatVideoThumbReq req{QStringLiteral("u1"), QStringLiteral("m1"), QStringLiteral("/t.jpg")};
    EXPECT_EQ(sortedKeys(req.toJson()), sortedList({"sender_id", "client_message_id", "file_path"}));
    EXPECT_EQ(UpdateChatVideoThumbReq::fromJson(req.toJson()), req);
}
