#pragma once

#include <atomic>
#include <cstdint>

typedef struct _GstElement GstElement;

namespace calls {

// webrtcbin hands every packet it receives from the socket's thread to a queue's thread before it
// is decrypted. While a transport is being set up that keeps the socket's thread, which also answers
// the connectivity checks, clear of a pad held back until the session is ready. Once media flows the
// hold is gone and the queue is a thread switch for every packet: this takes it out of the path, so
// the socket's thread decrypts and hands each packet to the jitter buffer itself. Any thread; each
// transport is switched over on its next packet, when its queue has nothing left to pass on, and
// counted in `switched` (which must outlive the pipeline).
void skipReceiveHandOver(GstElement* webrtc, std::atomic<uint64_t>& switched);

}  // namespace calls
