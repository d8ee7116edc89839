#include "platform/video_tool.h"

#include "platform/ffmpeg_video_tool.h"
#include "platform/platform_slot.h"

namespace {
PlatformSlot<VideoTool>& slot() {
    static PlatformSlot<VideoTool> s([] { return std::make_unique<FfmpegVideoTool>(); });
    return s;
}
}  // namespace

VideoTool& VideoTool::instance() {
    return slot().get();
}

void VideoTool::setInstance(std::unique_ptr<VideoTool> tool) {
    slot().set(std::move(tool));
}
