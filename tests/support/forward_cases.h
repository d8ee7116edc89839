#pragma once

// Which stored messages may be forwarded. The client's rule and the core library's refusal are
// tested against this one table, so the two cannot drift apart.
namespace forward_cases {

struct Case {
    const char* name;
    const char* contentType;
    const char* assetStatus;  // "none" for messages without a file
    const char* status;
    int burnTtl;    // 0: no burn-after-reading
    bool fileGone;  // the message's file was deleted from the device
    bool allowed;
};

inline constexpr Case kCases[] = {
    {"text", "text", "none", "sent", 0, false, true},
    {"imageDone", "image", "done", "sent", 0, false, true},
    {"imageDownloading", "image", "downloading", "sent", 0, false, false},
    {"imageFileDeleted", "image", "done", "sent", 0, true, false},
    {"videoDone", "video", "done", "sent", 0, false, true},
    {"fileDone", "file", "done", "sent", 0, false, true},
    {"voice", "voice", "done", "sent", 0, false, false},
    {"burnText", "text", "none", "sent", 10, false, false},
    {"burnPicture", "image", "done", "sent", 5, false, false},
    {"recalled", "text", "none", "recalled", 0, false, false},
    {"burned", "text", "none", "burned", 0, false, false},
};

}  // namespace forward_cases
