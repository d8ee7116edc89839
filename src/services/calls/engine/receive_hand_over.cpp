#include "services/calls/engine/receive_hand_over.h"

#include <gst/gst.h>

#include <cstring>
#include <vector>

namespace calls {

namespace {

bool isReceiveQueue(GstElement* e) {
    GstElementFactory* factory = gst_element_get_factory(e);
    if (!factory || std::strcmp(GST_OBJECT_NAME(factory), "queue") != 0) {
        return false;
    }
    GstObject* parent = gst_object_get_parent(GST_OBJECT(e));
    const bool inReceiveBin = parent && std::strcmp(G_OBJECT_TYPE_NAME(parent), "TransportReceiveBin") == 0;
    if (parent) {
        gst_object_unref(parent);
    }
    return inReceiveBin;
}

// The queue keeps serialized queries from its sink pad (one would wait behind a held pad); the
// socket's side keeps doing so once it pushes past the queue.
// (GST_QUERY_IS_SERIALIZED spelled out: the macro mixes two enumerations, which C++20 deprecates.)
GstPadProbeReturn dropSerializedQueries(GstPad*, GstPadProbeInfo* info, gpointer) {
    const auto type = static_cast<unsigned>(GST_QUERY_TYPE(GST_PAD_PROBE_INFO_QUERY(info)));
    const bool serialized = (type & static_cast<unsigned>(GST_QUERY_TYPE_SERIALIZED)) != 0;
    return serialized ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_PASS;
}

struct Switch {
    GstElement* queue;
    std::atomic<uint64_t>& switched;
    ~Switch() { gst_object_unref(queue); }
};

// On the socket's thread, holding its next item: once the queue has passed on all it held, the
// socket's side is linked straight to what the queue fed.
GstPadProbeReturn switchOver(GstPad* upstream, GstPadProbeInfo*, gpointer user) {
    auto* target = static_cast<Switch*>(user);
    GstElement* queue = target->queue;
    guint held = 0;
    g_object_get(queue, "current-level-buffers", &held, nullptr);
    if (held > 0) {
        return GST_PAD_PROBE_PASS;  // into the queue; looked at again with the next item
    }
    GstPad* in = gst_element_get_static_pad(queue, "sink");
    GstPad* out = gst_element_get_static_pad(queue, "src");
    GstPad* downstream = gst_pad_get_peer(out);
    if (downstream && gst_pad_unlink(upstream, in)) {
        gst_pad_unlink(out, downstream);
        if (gst_pad_link(upstream, downstream) == GST_PAD_LINK_OK) {
            gst_pad_add_probe(upstream, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, &dropSerializedQueries, nullptr,
                              nullptr);
            ++target->switched;
        } else {
            gst_pad_link(upstream, in);  // as it was: the queue stays in the path
            gst_pad_link(out, downstream);
        }
    }
    if (downstream) {
        gst_object_unref(downstream);
    }
    gst_object_unref(out);
    gst_object_unref(in);
    return GST_PAD_PROBE_REMOVE;
}

}  // namespace

void skipReceiveHandOver(GstElement* webrtc, std::atomic<uint64_t>& switched) {
    std::vector<GstElement*> queues;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(webrtc));
    GValue item = G_VALUE_INIT;
    bool more = true;
    while (more) {
        switch (gst_iterator_next(it, &item)) {
            case GST_ITERATOR_OK:
                if (auto* e = GST_ELEMENT(g_value_get_object(&item)); isReceiveQueue(e)) {
                    queues.push_back(GST_ELEMENT(gst_object_ref(e)));
                }
                g_value_reset(&item);
                break;
            case GST_ITERATOR_RESYNC:
                for (auto* q : queues) {
                    gst_object_unref(q);
                }
                queues.clear();
                gst_iterator_resync(it);
                break;
            default:
                more = false;
                break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    for (auto* queue : queues) {
        GstPad* in = gst_element_get_static_pad(queue, "sink");
        GstPad* upstream = in ? gst_pad_get_peer(in) : nullptr;
        if (upstream) {
            gst_pad_add_probe(upstream, GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER),
                              &switchOver, new Switch{GST_ELEMENT(gst_object_ref(queue)), switched},
                              [](gpointer p) { delete static_cast<Switch*>(p); });
            gst_object_unref(upstream);
        }
        if (in) {
            gst_object_unref(in);
        }
        gst_object_unref(queue);
    }
}

}  // namespace calls
