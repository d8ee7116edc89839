#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "models/contact_content.h"
#include "models/file_content.h"
#include "models/image_content.h"
#include "models/link_preview.h"
#include "models/location_content.h"
#include "models/poll_content.h"
#include "models/system_message_payload.h"
#include "models/video_content.h"
#include "models/voice_content.h"

// The parsed content of a message. The five media parts always exist (a part the JSON lacks is
// default-built); the four optional parts exist only when their key holds an object.
struct MessageContent {
    QString text;
    ImageContent image;
    VideoContent video;
    VoiceContent voice;
    FileContent file;
    LocationContent location;
    std::optional<LinkPreview> linkPreview;
    std::optional<SystemMessagePayload> systemPayload;
    int burnTtl = 0;  // burn-after-reading seconds; 0 means the message does not burn
    std::optional<ContactContent> contact;
    std::optional<PollContent> poll;

    static MessageContent fromJson(const QJsonObject& json);
    // Text and the media parts always; the link preview only with a url, the system payload without
    // its arguments, the burn time only when above 0, contact and poll only when present.
    QJsonObject toJson() const;

    bool operator==(const MessageContent&) const = default;
};
