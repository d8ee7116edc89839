#pragma once

#include <QString>
#include <atomic>
#include <memory>

class AudioPlayer;
class AudioRecorder;
class CallMedia;
class CameraSource;
class QWidget;
struct Message;

// The audio and video engines (GStreamer and Qt Multimedia: the voice player and recorder, the
// camera, the call media, the video page) live in a module of their own, libcorvane_av.so beside the
// core library. Linking them would load some fifty libraries before the first window; the module is
// loaded when one of them is first needed instead, and stays loaded.
struct AvModuleApi {
    // Equal to kAvModuleAbi in the module and in the client that loads it.
    int abi;
    std::unique_ptr<AudioPlayer> (*audioPlayer)();
    std::unique_ptr<AudioRecorder> (*audioRecorder)();
    std::unique_ptr<CameraSource> (*cameraSource)();
    // Nothing when the call engine cannot start (no GStreamer or no devices).
    std::unique_ptr<CallMedia> (*callMedia)();
    QWidget* (*fullscreenVideoPage)(const Message& message);
    // Starts GStreamer and loads the plugins the player and the call engine build with, so their
    // first use does not; returns how many of them are loaded. Stops before the next plugin once `*stop` is
    // set, so that a program quitting meanwhile waits for one plugin at most. Safe on any thread;
    // creates no object with a thread of its own.
    int (*warmUp)(const std::atomic<bool>* stop);
};

inline constexpr int kAvModuleAbi = 3;

// The module's one export: `extern "C" const AvModuleApi* corvane_av_module()`.
inline constexpr const char* kAvModuleEntry = "corvane_av_module";

class AvModule {
public:
    // The loaded module; nullptr (and a warning in the log, once) when it cannot be loaded.
    static const AvModuleApi* api();
    // Why the module could not be loaded; empty when it was.
    static QString loadError();
    // Tests: the next use loads the module at `path` (the default path when empty) in place of the
    // one loaded before.
    static void loadFromForTest(const QString& path);
    // bin/../lib/libcorvane_av.so beside the running program.
    static QString defaultPath();
    // Loads and warms the module on a worker once `window` has painted its first frame and the event
    // loop next waits for events, so that neither the first frame nor a first call or voice message
    // waits for it. A use before it is done waits for the same load instead of starting another.
    static void loadWhenIdle(QWidget* window);
    // Loads and warms the module on the calling thread (what the worker runs), unless stopWarmUp
    // came first.
    static void loadAndWarmUp();
    // The program is quitting: a warm-up under way stops after its current plugin, and one not
    // begun does not begin (a later use still loads the module). loadWhenIdle calls it when the
    // application is about to quit.
    static void stopWarmUp();
    // True once loadAndWarmUp has finished, whether or not the module could be loaded.
    static bool warmedUp();
};
