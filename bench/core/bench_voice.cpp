// A voice effect on the longest recording the recorder allows: 180 s of 8 kHz mono.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

#include "media/pitch_shift.h"
#include "temp_dir.h"

using namespace corvane::core;

namespace {

// Writes a 44-byte PCM WAV header for 16-bit mono at 8 kHz, then the samples: for 180 s the data
// is 8000 × 2 × 180 = 2,880,000 bytes and the RIFF size is 36 more. Every value is written in host
// byte order.
void writeWav(const std::string& path, int seconds) {
    constexpr uint32_t kRate = 8000;
    const uint32_t bytes = kRate * 2 * static_cast<uint32_t>(seconds);
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    std::vector<int16_t> samples(bytes / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // A 220 Hz sine at amplitude 9000, inside the int16 range of ±32767.
        samples[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 220 * static_cast<double>(i) / kRate));
    }
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
}

void BM_PitchShift180s(benchmark::State& state) {
    testing::TempDir dir;
    const auto in = dir.sub("in.wav");
    const auto out = dir.sub("out.wav");
    writeWav(in, 180);
    // The argument is a percentage: 150 gives a factor of 1.5 and 70 gives 0.7.
    const double factor = static_cast<double>(state.range(0)) / 100.0;
    // The input is written once; each iteration writes the output again from it, and the first
    // failure ends the run.
    for (auto _ : state) {
        if (PitchShift::run(in, factor, out) != PitchShift::Result::Ok) {
            state.SkipWithError("the shift failed");
            break;
        }
    }
}
BENCHMARK(BM_PitchShift180s)
    ->ArgName("factor_pct")
    ->Arg(150)
    ->Arg(70)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
BENCHMARK_MAIN();
