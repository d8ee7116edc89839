/*
 * Checks a pitch shifter on generated audio. Each case writes a sine wave as a 16-bit PCM WAV,
 * runs PitchShift::run on it, parses the output's header and samples, and estimates the output's
 * pitch from zero crossings. The first test expects the rate, channels, bit depth and sample count
 * to be kept, and the frequency to be multiplied by the factor within 5%. The second expects a
 * distinct error for each kind of bad input, factor or output path, and no output file left behind
 * by any refusal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

#include "media/pitch_shift.h"
#include "temp_dir.h"

using namespace corvane::core;
using corvane::core::testing::TempDir;

namespace {

// Writes the low `bytes` bytes of v little-endian, as WAV requires; for v = 0x1234 and bytes = 2
// it puts 0x34 then 0x12.
void put(std::ofstream& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// A sine wave as 16-bit PCM WAV.
void writeSine(const std::string& path, double freq, uint32_t rate, uint16_t channels, double seconds) {
    const auto frames = static_cast<uint32_t>(rate * seconds);
    std::ofstream out(path, std::ios::binary);
    const uint32_t data = frames * channels * 2;
    out << "RIFF";
    // The RIFF size counts everything after this field: the 36 remaining header bytes plus the
    // samples.
    put(out, 36 + data, 4);
    out << "WAVEfmt ";
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, channels, 2);
    put(out, rate, 4);
    put(out, rate * channels * 2, 4);
    put(out, channels * 2, 2);
    put(out, 16, 2);
    out << "data";
    put(out, data, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        // An amplitude of 12000 keeps every sample inside int16_t, and each channel gets the same
        // value.
        const auto s = static_cast<int16_t>(std::lround(std::sin(2 * M_PI * freq * i / rate) * 12000));
        for (uint16_t c = 0; c < channels; ++c) {
            put(out, static_cast<uint16_t>(s), 2);
        }
    }
}

struct Decoded {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    std::vector<int16_t> samples;
};

// Reads the fixed offsets of a 44-byte canonical header. A file shorter than that yields rate,
// channels and bits of zero and no samples, and an odd trailing byte is ignored.
Decoded readOutput(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Decoded d;
    if (b.size() < 44) {
        return d;
    }
    d.channels = static_cast<uint16_t>(b[22] | (b[23] << 8));
    d.rate = b[24] | (b[25] << 8) | (b[26] << 16) | (static_cast<uint32_t>(b[27]) << 24);
    d.bits = static_cast<uint16_t>(b[34] | (b[35] << 8));
    for (size_t i = 44; i + 1 < b.size(); i += 2) {
        d.samples.push_back(static_cast<int16_t>(b[i] | (b[i + 1] << 8)));
    }
    return d;
}

// The frequency of the first channel from its rising zero crossings over the middle half.
double frequencyOf(const Decoded& d) {
    const size_t frames = d.samples.size() / d.channels;
    const size_t from = frames / 4;
    const size_t to = frames * 3 / 4;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (d.samples[(i - 1) * d.channels] < 0 && d.samples[i * d.channels] >= 0) {
            ++crossings;
        }
    }
    // Rising crossings per frame times the rate: an 880 Hz tone at 16000 Hz over 2 s spans 16000
    // middle frames and about 880 crossings, giving about 880.
    return crossings * static_cast<double>(d.rate) / static_cast<double>(to - from);
}

}  // namespace

TEST(PitchShift, MovesTheFrequencyAndKeepsLengthRateAndChannels) {
    TempDir dir;
    struct Case {
        double freq;
        uint32_t rate;
        uint16_t channels;
        double factor;
    };
    for (const auto& c : {Case{440, 16000, 1, 2.0}, Case{440, 8000, 1, 0.5}, Case{300, 44100, 2, 1.5}}) {
        const auto in = dir.sub("in.wav");
        const auto out = dir.sub("out.wav");
        writeSine(in, c.freq, c.rate, c.channels, 2.0);
        ASSERT_EQ(PitchShift::run(in, c.factor, out), PitchShift::Result::Ok);
        const auto d = readOutput(out);
        EXPECT_EQ(d.rate, c.rate);
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(d.bits, 16);
        EXPECT_EQ(d.samples.size(), static_cast<size_t>(c.rate * 2.0) * c.channels);
        EXPECT_NEAR(frequencyOf(d), c.freq * c.factor, c.freq * c.factor * 0.05) << c.factor;
    }
}

TEST(PitchShift, RefusesBadInput) {
    TempDir dir;
    const auto wav = dir.sub("ok.wav");
    writeSine(wav, 440, 8000, 1, 0.1);
    const auto text = dir.sub("notes.wav");
    std::ofstream(text) << "not audio at all, just words";
    const auto out = dir.sub("out.wav");
    struct Case {
        std::string input;
        double factor;
        PitchShift::Result expected;
    };
    const Case cases[] = {
        {dir.sub("missing.wav"), 1.5, PitchShift::Result::MissingInput},
        {dir.path(), 1.5, PitchShift::Result::MissingInput},
        {text, 1.5, PitchShift::Result::UnreadableInput},
        {wav, 0.0, PitchShift::Result::BadFactor},
        {wav, -2.0, PitchShift::Result::BadFactor},
        {wav, std::numeric_limits<double>::infinity(), PitchShift::Result::BadFactor},
        {wav, std::numeric_limits<double>::quiet_NaN(), PitchShift::Result::BadFactor},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PitchShift::run(c.input, c.factor, out), c.expected) << c.input << " " << c.factor;
        // Every refusal must leave no output file at the output path.
        EXPECT_FALSE(std::ifstream(out).good());
    }
    // A readable input and a valid factor still fail when the output's directory does not exist.
    EXPECT_EQ(PitchShift::run(wav, 1.2, dir.sub("no/such/dir/out.wav")), PitchShift::Result::WriteFailed);
}
