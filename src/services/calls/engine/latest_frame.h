#pragma once

#include <mutex>
#include <optional>

#include "services/calls/engine/call_engine.h"

namespace calls {

// The newest frame of one video stream on its way from GStreamer's thread to the thread that paints
// it. A frame that arrives while the last one still waits to be taken replaces it (its buffer goes
// back to the pipeline at once), so a painter that falls behind shows the newest picture next rather
// than working through a backlog of stale ones, and the frames it never shows are neither handed
// over nor held.
class LatestFrame {
public:
    // Any thread. Keeps `frame`; true when nothing was waiting, so the caller hands over a take().
    bool put(VideoFrame&& frame);
    // The frame waiting, if any; a frame put after this posts again.
    std::optional<VideoFrame> take();

private:
    std::mutex m_;
    std::optional<VideoFrame> waiting_;
};

}  // namespace calls
