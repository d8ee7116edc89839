/*
 * put and take share one optional slot guarded by m_, so at most one frame waits at a time.
 */
#include "services/calls/engine/latest_frame.h"

#include <utility>

namespace calls {

bool LatestFrame::put(VideoFrame&& frame) {
    std::optional<VideoFrame> replaced;  // released after the lock
    std::lock_guard lock(m_);
    // True only for the first put after a take, so one hand-over is posted per take.
    const bool wasEmpty = !waiting_;
    replaced.swap(waiting_);
    waiting_ = std::move(frame);
    return wasEmpty;
}

std::optional<VideoFrame> LatestFrame::take() {
    std::lock_guard lock(m_);
    std::optional<VideoFrame> out;
    out.swap(waiting_);
    return out;
}

}  // namespace calls
