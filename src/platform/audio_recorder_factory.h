#pragma once

#include <functional>
#include <memory>

#include "platform/audio_recorder.h"

// Chooses the recorder a recording gets. It knows every recorder, so it stands apart from their
// interface, which the recorders build on.
class AudioRecorderFactory {
public:
    // The recorder set() gave when there is one; else the test tone when CORVANE_CALL_TEST_DEVICES=1
    // (the calls' test devices), so recording works on a machine without a microphone; else the
    // desktop's.
    static std::unique_ptr<AudioRecorder> create();
    // Replaces what create() makes; an empty function restores the choice above.
    static void set(std::function<std::unique_ptr<AudioRecorder>()> factory);
};
