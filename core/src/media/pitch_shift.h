#pragma once

#include <string>

namespace corvane::core {

// Changes the pitch of a WAV recording without changing its length (the voice effects). Reads PCM
// (8, 16, 24 or 32 bit) or 32-bit float WAV, writes 16-bit PCM WAV at the input's rate and channels.
class PitchShift {
public:
    enum class Result { Ok, MissingInput, UnreadableInput, BadFactor, WriteFailed };

    // `factor` multiplies every frequency (2 is an octave up); it must be positive and finite.
    static Result run(const std::string& inputPath, double factor, const std::string& outputPath);
};

}  // namespace corvane::core
