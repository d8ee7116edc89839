/*
 * Converts MessageContent to and from JSON. fromJson reads the text, the burn time and every part
 * through one JsonReader. toJson always writes the text and the five media and location parts, and
 * adds each optional part only when its condition below holds.
 */
#include "models/message_content.h"

#include "models/json_reader.h"

MessageContent MessageContent::fromJson(const QJsonObject& json) {
    const JsonReader in("MessageContent", json);
    MessageContent out;
    out.text = in.text("text");
    out.image = in.record<ImageContent>("image");
    out.video = in.record<VideoContent>("video");
    out.voice = in.record<VoiceContent>("voice");
    out.file = in.record<FileContent>("file");
    out.location = in.record<LocationContent>("location");
    out.linkPreview = in.optionalRecord<LinkPreview>("link_preview");
    out.systemPayload = in.optionalRecord<SystemMessagePayload>("system_message_payload");
    out.burnTtl = in.integer("burn_ttl");
    out.contact = in.optionalRecord<ContactContent>("contact");
    out.poll = in.optionalRecord<PollContent>("poll");
    return out;
}

QJsonObject MessageContent::toJson() const {
    QJsonObject out{
        {QStringLiteral("text"), text},
        {QStringLiteral("image"), image.toJson()},
        {QStringLiteral("video"), video.toJson()},
        {QStringLiteral("voice"), voice.toJson()},
        {QStringLiteral("file"), file.toJson()},
        {QStringLiteral("location"), location.toJson()},
    };
    // A preview that is present but has an empty url is dropped, so after a round trip linkPreview
    // comes back empty.
    if (linkPreview && linkPreview->isNotEmpty()) {
        out.insert(QStringLiteral("link_preview"), linkPreview->toJson());
    }
    if (systemPayload) {
        out.insert(QStringLiteral("system_message_payload"), systemPayload->toJson());
    }
    // Zero and negative burn times are both left out; for example, -5 is written as no key at all.
    if (burnTtl > 0) {
        out.insert(QStringLiteral("burn_ttl"), burnTtl);
    }
    if (contact) {
        out.insert(QStringLiteral("contact"), contact->toJson());
    }
    if (poll) {
        out.insert(QStringLiteral("poll"), poll->toJson());
    }
    return out;
}
