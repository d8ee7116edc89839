/*
 * Tests how MessageContent and its part records are read from and written to JSON. Reading is
 * strict per value: each part must be an object, and integer fields refuse numbers written with a
 * fraction or exponent. Lists and vote-count maps fail on a single bad entry. Writing emits the
 * six media parts even for empty content, and adds link preview, burn time, contact, poll and
 * system payload only when set. A full fixture round-trips unchanged.
 */
#include <gtest/gtest.h>

#include "models/message_content.h"
#include "record_cases.h"

// A part given as a string, list or number instead of an object fails the read, while null is
// accepted for text, image and burn_ttl.
TEST(MessageContentRead, PartsAreObjectsAndValuesStrictlyTyped) {
    // Integer fields such as width, duration and burn_ttl take only plain integers, so 5.0, 1e3,
    // 30.0 and "30" are refused. Location coordinates accept 12, -3.25, 12.0 and -3e0. Poll
    // vote_counts must be an object keyed by index text with integer counts, so a key "x", a count
    // of 1.5 or 3.0, or a list in its place fails.
    expectReadOutcomes<MessageContent>(R"({"text":"hi"})",
                                       {
                                           {"text", "null", true},
                                           {"text", "1", false},
                                           {"image", "null", true},
                                           {"image", "\"x\"", false},
                                           {"image", R"({"width":1.5})", false},
                                           {"image", R"({"width":5.0})", false},
                                           {"video", R"({"duration":1e3})", false},
                                           {"image", R"({"file_size":"10"})", false},
                                           {"video", R"({"duration":1000,"orientation":90})", true},
                                           {"video", R"({"thumbnail":3})", false},
                                           {"voice", R"({"effect":null})", true},
                                           {"voice", "[]", false},
                                           {"file", R"({"file_name":["a"]})", false},
                                           {"location", R"({"latitude":12,"longitude":-3.25})", true},
                                           {"location", R"({"latitude":"12"})", false},
                                           {"location", R"({"latitude":12.0,"longitude":-3e0})", true},
                                           {"link_preview", R"({"url":"https://a"})", true},
                                           {"link_preview", "\"https://a\"", false},
                                           {"system_message_payload", R"({"args":[{"type":"user"}]})", true},
                                           {"system_message_payload", R"({"args":"x"})", false},
                                           {"contact", R"({"user_id":5})", false},
                                           {"poll", R"({"options":["a","b"],"my_votes":[0]})", true},
                                           {"poll", R"({"options":["a",1]})", false},
                                           {"poll", R"({"my_votes":[0.5]})", false},
                                           {"poll", R"({"vote_counts":{"0":3,"x":1}})", false},
                                           {"poll", R"({"vote_counts":{"0":1.5}})", false},
                                           {"poll", R"({"vote_counts":{"0":3.0}})", false},
                                           {"poll", R"({"my_votes":[0.0]})", false},
                                           {"poll", R"({"vote_counts":[3]})", false},
                                           {"burn_ttl", "null", true},
                                           {"burn_ttl", "30", true},
                                           {"burn_ttl", "\"30\"", false},
                                           {"burn_ttl", "30.0", false},
                                       });
}

TEST(MessageContentRead, MissingPartsUseReaderDefaultsNotConstructorDefaults) {
    // Parts present but empty take the reader's defaults, which are an empty effect and an empty
    // mime type. The optional parts stay unset and burn_ttl reads as 0.
    const MessageContent content =
        MessageContent::fromJson(jsonObject(R"({"text":"hi","voice":{},"file":{}})"));
    EXPECT_EQ(content.text, QStringLiteral("hi"));
    EXPECT_EQ(content.voice.effect, QString());
    EXPECT_EQ(content.file.mimeType, QString());
    EXPECT_FALSE(content.linkPreview || content.systemPayload || content.contact || content.poll);
    EXPECT_EQ(content.burnTtl, 0);

    // Parts missing from the JSON altogether are default-built.
    const MessageContent bare = MessageContent::fromJson(jsonObject(R"({"text":"hi"})"));
    // An absent part stays default-built, so voice keeps effect "original" and file keeps its
    // octet-stream mime type. An absent part and an empty one therefore read differently.
    EXPECT_EQ(bare.voice.effect, QStringLiteral("original"));
    EXPECT_EQ(bare.file.mimeType, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(bare.image, ImageContent{});
}

TEST(MessageContentRead, LocationAcceptsAnyNumberAndVoteCountsAreKeyedByIndex) {
    // Latitude 12 reads as 12.0. The vote_counts keys "0" and "2" become map keys 0 and 2, with no
    // entry for option 1, and a null mode falls back to "public".
    const MessageContent content = MessageContent::fromJson(jsonObject(
        R"({"location":{"latitude":12,"longitude":1.5,"name":"n"},)"
        R"("poll":{"title":"q","options":["a","b","c"],"vote_counts":{"0":3,"2":1},"mode":null,"total_votes":4}})"));
    EXPECT_DOUBLE_EQ(content.location.latitude, 12.0);
    EXPECT_DOUBLE_EQ(content.location.longitude, 1.5);
    ASSERT_TRUE(content.poll.has_value());
    const QMap<int, qint64> expected{{0, 3}, {2, 1}};
    EXPECT_EQ(content.poll->voteCounts, expected);
    EXPECT_FALSE(content.poll->voteCounts.contains(1));
    EXPECT_EQ(content.poll->mode, QStringLiteral("public"));
    EXPECT_EQ(content.poll->totalVotes, 4);
}

TEST(MessageContentWrite, WritesMediaPartsAlwaysAndOptionalPartsOnlyWhenPresent) {
    MessageContent content;
    // Default content writes only the six media parts and leaves every optional part out.
    EXPECT_EQ(sortedKeys(content.toJson()),
              sortedList({"text", "image", "video", "voice", "file", "location"}));

    content.burnTtl = 30;
    content.linkPreview = LinkPreview{};  // no url: not written
    content.contact = ContactContent{QStringLiteral("u1"), QStringLiteral("Ann"), QString()};
    content.poll = PollContent{};
    SystemMessagePayload payload;
    payload.plainText = QStringLiteral("p");
    payload.args.append(SystemElementEntity{});
    content.systemPayload = payload;
    // Set optional parts are written with only some keys. Contact drops its empty avatar_url, and
    // the payload writes plain_text and l10n_key but no args key for its one default arg. The
    // default poll writes title, options, mode, multi_select and close_time.
    const QJsonObject json = content.toJson();
    EXPECT_EQ(sortedKeys(json), sortedList({"text", "image", "video", "voice", "file", "location", "burn_ttl",
                                            "contact", "poll", "system_message_payload"}));
    EXPECT_EQ(sortedKeys(json.value(QLatin1String("system_message_payload")).toObject()),
              sortedList({"plain_text", "l10n_key"}));
    EXPECT_EQ(sortedKeys(json.value(QLatin1String("contact")).toObject()),
              sortedList({"user_id", "nickname"}));
    EXPECT_EQ(sortedKeys(json.value(QLatin1String("poll")).toObject()),
              sortedList({"title", "options", "mode", "multi_select", "close_time"}));

    // A negative burn time is left out just as the unset one is.
    content.burnTtl = -5;
    EXPECT_FALSE(content.toJson().contains(QLatin1String("burn_ttl")));
}

TEST(MessageContentWrite, PartWritersHaveTheirKeySets) {
    // Media parts write every key even when empty, whereas LinkPreview always writes url and adds
    // title and site_name only once they are set.
    EXPECT_EQ(sortedKeys(ImageContent{}.toJson()),
              sortedList({"file_url", "width", "height", "file_ext", "file_size"}));
    EXPECT_EQ(sortedKeys(VideoContent{}.toJson()),
              sortedList({"file_url", "duration", "width", "height", "thumbnail", "file_ext", "file_size",
                          "orientation"}));
    EXPECT_EQ(sortedKeys(VoiceContent{}.toJson()),
              sortedList({"file_url", "file_ext", "duration", "file_size", "effect"}));
    EXPECT_EQ(sortedKeys(FileContent{}.toJson()),
              sortedList({"file_url", "file_name", "file_ext", "file_size", "mime_type"}));
    EXPECT_EQ(sortedKeys(LocationContent{}.toJson()),
              sortedList({"latitude", "longitude", "address", "name"}));

    LinkPreview preview;
    preview.url = QStringLiteral("https://a.example");
    EXPECT_EQ(sortedKeys(preview.toJson()), sortedList({"url"}));
    preview.title = QStringLiteral("T");
    preview.siteName = QStringLiteral("S");
    EXPECT_EQ(sortedKeys(preview.toJson()), sortedList({"url", "title", "site_name"}));
    EXPECT_EQ(sortedKeys(LinkPreview{}.toJson()), sortedList({"url"}));
}

TEST(MessageContentWrite, MediaContentRoundTrips) {
    const char* fixture =
        R"({"text":"t","image":{"file_url":"u","width":2,"height":3,"file_ext":".png","file_size":4},)"
        R"("video":{"file_url":"v","duration":1500,"width":5,"height":6,"thumbnail":"th","file_ext":".mp4",)"
        R"("file_size":7,"orientation":90},"voice":{"file_url":"w","file_ext":".m4a","duration":8,"file_size":9,)"
        R"("effect":"echo"},"file":{"file_url":"f","file_name":"a.pdf","file_ext":".pdf","file_size":10,)"
        R"("mime_type":"application/pdf"},"location":{"latitude":1.25,"longitude":-2.5,"address":"a","name":"n"},)"
        R"("link_preview":{"url":"https://x","title":"T","description":"D","image_url":"https://i","site_name":"S"},)"
        R"("burn_ttl":30,"contact":{"user_id":"u2","nickname":"Bo","avatar_url":"https://av"}})";
    // Reading and writing the full fixture reproduces it key for key, so no key is added, dropped
    // or retyped; 1.25 and -2.5 stay numbers.
    const MessageContent content = MessageContent::fromJson(jsonObject(fixture));
    EXPECT_EQ(MessageContent::fromJson(content.toJson()), content);
    EXPECT_EQ(content.toJson(), jsonObject(fixture));
}

TEST(FileContent, SizeTextIsTheFormattedSize) {
    // A size of 1536 bytes shows as "1.5 KB", and a size of zero gives empty text.
    FileContent file;
    file.fileSize = 1536;
    EXPECT_EQ(file.sizeText(), QStringLiteral("1.5 KB"));
    file.fileSize = 0;
    EXPECT_EQ(file.sizeText(), QString());
}
