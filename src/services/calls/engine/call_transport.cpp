/*
 * Drives webrtcbin's signalling from the caller's thread. configureIce hands over the servers and
 * any address pinning. describe creates an offer or answer, keeps its text as localSdp and sets it
 * as the local description. setRemoteDescription holds back an offer until the local side has
 * opened; otherwise applyRemote sets it and adds the candidates queued before it. Local candidates
 * are filtered, given the mid found in localSdp and passed to the callback as JSON. Remote
 * candidates are checked, filtered, and then queued under m or added at once.
 */
#include "services/calls/engine/call_engine_impl.h"

#include <gst/sdp/sdp.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

// The transport of a call: webrtcbin's ICE setup, the descriptions it creates and takes, and the
// candidates on their way out and in.

namespace calls {

namespace {

// Remote candidates that arrive before the remote description past the 64th are dropped, so a peer
// cannot make the queue grow without bound.
constexpr size_t kMaxPendingCandidates = 64;
constexpr size_t kMaxCandidateBytes = 2048;

// A reply of webrtcbin's promise, waited for on the caller's (never a GStreamer) thread.
struct Promise {
    // Each Promise owns one reference and drops it in the destructor, so every return path and
    // throw in setDescription and describe releases it.
    GstPromise* p = gst_promise_new();
    ~Promise() { gst_promise_unref(p); }
    // Blocks until webrtcbin answers, and gives null for a promise that ended any other way. The
    // promise owns the reply, so the reply is valid only while this Promise lives.
    const GstStructure* wait() {
        if (gst_promise_wait(p) != GST_PROMISE_RESULT_REPLIED) {
            return nullptr;
        }
        return gst_promise_get_reply(p);
    }
};

// A null reply does not count as a failure here; describe checks for null itself.
bool failedReply(const GstStructure* reply) {
    return reply && gst_structure_has_field(reply, "error");
}

}  // namespace

void CallEngine::Impl::configureIce() {
    // One STUN server at most, the first (webrtcbin's agent takes one; the owner orders the list so
    // that another stands in for one that gave nothing); TURN servers each by the signal.
    bool stunSet = false;
    for (const auto& s : iceServers) {
        if (s.url.rfind("stun:", 0) == 0 && !stunSet) {
            g_object_set(webrtc, "stun-server", ("stun://" + s.url.substr(5)).c_str(), nullptr);
            stunSet = true;
        } else if (s.url.rfind("turn:", 0) == 0 || s.url.rfind("turns:", 0) == 0) {
            const auto colon = s.url.find(':');
            gchar* user = g_uri_escape_string(s.username.c_str(), nullptr, FALSE);
            gchar* pass = g_uri_escape_string(s.credential.c_str(), nullptr, FALSE);
            const std::string uri =
                s.url.substr(0, colon) + "://" + user + ":" + pass + "@" + s.url.substr(colon + 1);
            g_free(user);
            g_free(pass);
            gboolean added = FALSE;
            g_signal_emit_by_name(webrtc, "add-turn-server", uri.c_str(), &added);
        }
    }
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        // When pinned, TCP candidates are turned off and the agent is told about each listed
        // address.
        if (addresses.pinned()) {
            g_object_set(ice, "ice-tcp", FALSE, nullptr);
            for (const auto& a : addresses.addresses()) {
                gboolean ok = FALSE;
                g_signal_emit_by_name(ice, "add-local-ip-address", a.c_str(), &ok);
            }
        }
        // Without connectivity checks on an idle link a vanished peer is never noticed.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
            GObject* agent = nullptr;
            g_object_get(ice, "agent", &agent, nullptr);
            if (agent) {
                g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
                g_object_unref(agent);
            }
        }
        g_object_unref(ice);
    }
}

// The caller holds m, since localSdp is shared. index starts at -1, so the first m= section is 0.
// For mline 1 it returns the a=mid of the second section; with no such section or mid, it returns
// "1".
std::string CallEngine::Impl::midOf(int mline) const {
    std::istringstream in(localSdp);
    std::string line;
    int index = -1;
    while (std::getline(in, line)) {
        // Strips the CR of CRLF lines, which would otherwise end up in the mid.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("m=", 0) == 0) {
            ++index;
        } else if (index == mline && line.rfind("a=mid:", 0) == 0) {
            return line.substr(6);
        }
    }
    return std::to_string(mline);
}

void CallEngine::Impl::addCandidateNow(int mline, const std::string& candidate) {
    g_signal_emit_by_name(webrtc, "add-ice-candidate", static_cast<guint>(mline), candidate.c_str());
}

// The parsed message becomes owned by desc and is freed with it. Returns false only for unreadable
// text or an error reply.
bool CallEngine::Impl::setDescription(const char* signal, GstWebRTCSDPType type, const std::string& sdp) {
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK) {
        return false;
    }
    GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(type, message);
    Promise promise;
    g_signal_emit_by_name(webrtc, signal, desc, promise.p);
    const GstStructure* reply = promise.wait();
    gst_webrtc_session_description_free(desc);
    return !failedReply(reply);
}

bool CallEngine::Impl::applyRemote(GstWebRTCSDPType type, const std::string& sdp) {
    if (!setDescription("set-remote-description", type, sdp)) {
        return false;
    }
    // Setting remoteSet and taking the queue in one locked step means a concurrent
    // addRemoteCandidate either queues into this batch or adds directly, so no candidate is
    // stranded. Adding happens outside the lock.
    std::vector<std::pair<int, std::string>> queued;
    {
        std::lock_guard lock(m);
        remoteSet = true;
        queued.swap(pendingCandidates);
    }
    for (const auto& [mline, c] : queued) {
        addCandidateNow(mline, c);
    }
    return true;
}

// Throws when there is no reply, an error reply, or no description under `field` ("offer" or
// "answer").
std::string CallEngine::Impl::describe(const char* signal, const char* field, GstWebRTCSDPType type) {
    Promise promise;
    g_signal_emit_by_name(webrtc, signal, nullptr, promise.p);
    const GstStructure* reply = promise.wait();
    GstWebRTCSessionDescription* desc = nullptr;
    if (!reply || failedReply(reply) ||
        !gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr) || !desc) {
        throw std::runtime_error(std::string("webrtcbin gave no ") + field);
    }
    gchar* text = gst_sdp_message_as_text(desc->sdp);
    std::string sdp = text ? text : "";
    g_free(text);
    gst_webrtc_session_description_free(desc);
    {
        std::lock_guard lock(m);
        localSdp = sdp;  // read for the mids of our candidates
    }
    // localSdp is stored before this step, so candidates reported once the description is set can
    // find their mids.
    if (!setDescription("set-local-description", type, sdp)) {
        throw std::runtime_error("webrtcbin refused its own description");
    }
    return sdp;
}

// Drops the candidate while closing, when it is null, or when the pinned addresses refuse it. It
// is kept in localCandidates for stats(), then sent as {"candidate","sdpMid","sdpMLineIndex"}.
void CallEngine::Impl::onLocalCandidate(guint mline, const char* candidate) {
    if (closing || !candidate || !addresses.allowsCandidate(candidate)) {
        return;
    }
    std::string mid;
    {
        std::lock_guard lock(m);
        mid = midOf(static_cast<int>(mline));
        localCandidates.push_back(candidate);
    }
    if (cb.localCandidate) {
        cb.localCandidate(
            nlohmann::json{{"candidate", candidate}, {"sdpMid", mid}, {"sdpMLineIndex", mline}}.dump());
    }
}

void CallEngine::Impl::onIceState() {
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    // Both failed and disconnected end the call; every other state is ignored.
    if (state == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED ||
        state == GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED) {
        fail("the connection was lost");
    }
}

std::string CallEngine::createOffer() {
    return d->describe("create-offer", "offer", GST_WEBRTC_SDP_TYPE_OFFER);
}

std::string CallEngine::createAnswer() {
    return d->describe("create-answer", "answer", GST_WEBRTC_SDP_TYPE_ANSWER);
}

// The text is parsed only so that unreadable SDP is refused before anything is stored. An offer
// that arrives before localOpened is kept in pendingOffer and reported as accepted. Any type other
// than "offer" is applied as an answer.
bool CallEngine::setRemoteDescription(const std::string& type, const std::string& sdp) {
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK) {
        return false;
    }
    gst_sdp_message_free(message);
    if (type == "offer") {
        std::lock_guard lock(d->m);
        if (!d->localOpened) {
            d->pendingOffer = sdp;
            return true;
        }
    }
    return d->applyRemote(type == "offer" ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
}

void CallEngine::addRemoteCandidate(const std::string& candidateJson) {
    // Parsing with exceptions off turns bad JSON into a discarded value, which is_object rejects.
    // Every malformed input returns silently.
    const auto j = nlohmann::json::parse(candidateJson, nullptr, false);
    if (!j.is_object() || !j.contains("candidate") || !j["candidate"].is_string() ||
        !j.contains("sdpMLineIndex") || !j["sdpMLineIndex"].is_number_integer()) {
        return;
    }
    const auto candidate = j["candidate"].get<std::string>();
    const auto mline = j["sdpMLineIndex"].get<int64_t>();
    if (candidate.empty() || candidate.size() > kMaxCandidateBytes || mline < 0 || mline > 16 ||
        !d->addresses.allowsCandidate(candidate)) {
        return;
    }
    {
        std::lock_guard lock(d->m);
        // Checked under m, just like applyRemote's swap, so the queue and remoteSet always change
        // together.
        if (!d->remoteSet) {
            if (d->pendingCandidates.size() < kMaxPendingCandidates) {
                d->pendingCandidates.emplace_back(static_cast<int>(mline), candidate);
            }
            return;
        }
    }
    d->addCandidateNow(static_cast<int>(mline), candidate);
}

}  // namespace calls
