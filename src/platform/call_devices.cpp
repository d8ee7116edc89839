#include "platform/call_devices.h"

#include <gst/gst.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// A bin built from a launch line with its one unlinked pad ghosted; nullptr when an element is missing.
GstElement* binFrom(const std::string& description) {
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (error) {
        g_error_free(error);
        if (bin) {
            gst_object_unref(bin);
        }
        return nullptr;
    }
    return bin;
}

// Takes ownership of a new source element and opens it once in READY (which opens the device);
// one that refuses is not offered: nullptr.
GstElement* opened(GstElement* source) {
    if (!source) {
        return nullptr;
    }
    gst_object_ref_sink(source);
    const bool ok = gst_element_set_state(source, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(source, GST_STATE_NULL);
    if (!ok) {
        gst_object_unref(source);
        return nullptr;
    }
    return source;
}

class SystemCallDevices final : public CallDevices {
public:
    SystemCallDevices() {
        GstDeviceMonitor* monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
        gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
        if (gst_device_monitor_start(monitor)) {
            GList* devices = gst_device_monitor_get_devices(monitor);
            for (GList* d = devices; d; d = d->next) {
                auto* device = GST_DEVICE(d->data);
                if (gst_device_has_classes(device, "Video/Source")) {
                    cameras_.push_back(GST_DEVICE(gst_object_ref(device)));
                } else if (!microphone_ && gst_device_has_classes(device, "Audio/Source")) {
                    microphone_ = GST_DEVICE(gst_object_ref(device));
                }
            }
            g_list_free_full(devices, gst_object_unref);
            gst_device_monitor_stop(monitor);
        }
        gst_object_unref(monitor);
    }
    ~SystemCallDevices() override {
        for (auto* c : cameras_) {
            gst_object_unref(c);
        }
        if (microphone_) {
            gst_object_unref(microphone_);
        }
    }

    int cameraCount() override { return static_cast<int>(cameras_.size()); }

    GstElement* createMicrophone(const std::string& echoProbe) override {
        GstElement* source = opened(microphone_ ? gst_device_create_element(microphone_, nullptr)
                                                : gst_element_factory_make("autoaudiosrc", nullptr));
        if (!source) {
            return nullptr;
        }
        // A sound server's source hands over 10 ms at a time by default: six wake-ups of the capture
        // thread for each packet. A packet's worth at a time adds no delay, since the packet cannot go
        // before its last sample was heard.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "latency-time")) {
            g_object_set(source, "latency-time", gint64(kCallAudioPacketMs) * 1000, nullptr);
        }
        const std::string shape =
            std::string("audioconvert ! audioresample ! capsfilter caps=\"") + kCallAudioFormat + "\"";
        GstElement* rest = binFrom(shape + " ! webrtcdsp probe=" + echoProbe);
        if (!rest) {
            rest = binFrom(shape);  // no echo cancelling where the plugin is missing
        }
        return wrap(source, rest);
    }

    GstElement* createCamera(int index) override {
        if (index < 0 || index >= cameraCount()) {
            return nullptr;
        }
        GstElement* source = opened(gst_device_create_element(cameras_[static_cast<size_t>(index)], nullptr));
        if (!source) {
            return nullptr;
        }
        return wrap(source, binFrom("videoconvert"));
    }

    GstElement* createSpeaker(const std::string& echoProbe) override {
        GstElement* bin =
            binFrom("webrtcechoprobe name=" + echoProbe + " ! audioconvert ! audioresample ! autoaudiosink");
        return bin ? bin : binFrom("audioconvert ! audioresample ! autoaudiosink");
    }

private:
    // source ! rest in one bin whose src pad is rest's.
    static GstElement* wrap(GstElement* source, GstElement* rest) {
        if (!rest) {
            gst_object_unref(source);
            return nullptr;
        }
        GstElement* bin = gst_bin_new(nullptr);
        gst_bin_add_many(GST_BIN(bin), source, rest, nullptr);
        gst_object_unref(source);  // the bin holds it now
        gst_element_link(source, rest);
        GstPad* pad = gst_element_get_static_pad(rest, "src");
        gst_element_add_pad(bin, gst_ghost_pad_new("src", pad));
        gst_object_unref(pad);
        return bin;
    }

    std::vector<GstDevice*> cameras_;
    GstDevice* microphone_ = nullptr;
};

}  // namespace

bool ensureGstreamer() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        ok = gst_init_check(nullptr, nullptr, &error);
        if (error) {
            g_error_free(error);
        }
    });
    return ok;
}

std::unique_ptr<CallDevices> CallDevices::fromEnvironment() {
    if (!ensureGstreamer()) {
        return nullptr;
    }
    const char* test = std::getenv("CORVANE_CALL_TEST_DEVICES");
    if (test && std::string(test) == "1") {
        return std::make_unique<TestCallDevices>();
    }
    return std::make_unique<SystemCallDevices>();
}

GstElement* TestCallDevices::createMicrophone(const std::string&) {
    if (!microphone_) {
        return nullptr;
    }
    return binFrom("audiotestsrc is-live=true wave=sine freq=440 volume=0.3 samplesperbuffer=" +
                   std::to_string(kCallAudioPacketSamples) + " ! capsfilter caps=\"" + kCallAudioFormat +
                   "\"");
}

GstElement* TestCallDevices::createCamera(int index) {
    if (index < 0 || index >= cameras_) {
        return nullptr;
    }
    // Moving patterns, so every frame is neither uniform nor the same as the last.
    const char* pattern = index == 0 ? "smpte" : "ball";
    return binFrom(std::string("videotestsrc is-live=true pattern=") + pattern);
}

GstElement* TestCallDevices::createSpeaker(const std::string&) {
    return binFrom("fakesink sync=false async=false");
}
