/*
 * Names FfmpegVideoTool as the implementation for the VideoTool platform slot.
 */
#include "platform/video_tool.h"

#include "platform/ffmpeg_video_tool.h"
#include "platform/platform_slot.h"

CORVANE_PLATFORM_SLOT(VideoTool, FfmpegVideoTool)
