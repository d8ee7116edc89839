/*
 * Changes the pitch of a WAV file while keeping its length. run() checks the factor and that the
 * input exists, then readWav() walks the RIFF chunks and decodes the samples into interleaved
 * floats. SoundTouch processes those floats in chunks of kChunkFrames frames, with its output
 * drained after each chunk and again after flushing. writeWav() stores the result as 16-bit PCM in
 * a temporary ".part" file and renames it over the output path.
 */
#include "media/pitch_shift.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace corvane::core {

namespace {

// SoundTouch is fed in small chunks: one large putSamples call is many times slower.
constexpr size_t kChunkFrames = 2048;

// Holds a decoded recording. The sample count is kept a multiple of channels so frames divide
// evenly.
struct Wav {
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    std::vector<float> samples;  // interleaved, in [-1, 1]
};

uint32_t le32(const uint8_t* p) {
    // p[3] is widened to unsigned before the shift of 24, so a high byte of 0x80 or more does not
    // shift into an int's sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

std::optional<Wav> readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    uint16_t format = 0;
    uint16_t bits = 0;
    Wav wav;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    size_t pos = 12;
    // Each chunk is an 8-byte header, made of an id and a little-endian size, followed by its
    // body. Odd sizes are followed by one pad byte, which the (size & 1) step skips.
    while (pos + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + pos;
        const size_t size = le32(chunk + 4);
        const size_t body = pos + 8;
        const size_t avail = bytes.size() - body;
        // A fmt chunk is read only when both its declared size and the bytes actually present
        // cover the 16 fields used. If a data chunk comes before any fmt chunk, format stays 0 and
        // the file is refused below.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && avail >= 16) {
            format = le16(chunk + 8);
            wav.channels = le16(chunk + 10);
            wav.sampleRate = le32(chunk + 12);
            bits = le16(chunk + 22);
            // WAVE_FORMAT_EXTENSIBLE keeps the real format code 24 bytes into the fmt body, where
            // 1 means PCM and 3 means float as usual.
            if (format == 0xFFFE && size >= 40 && avail >= 40) {
                format = le16(chunk + 8 + 24);  // the sub-format of an extensible header
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataSize = std::min(size, avail);  // a recorder that stopped early may leave the size unset
            break;
        }
        // A declared size that runs past the end of the file stops the walk instead of reading
        // beyond the buffer.
        if (size > avail) {
            break;
        }
        pos = body + size + (size & 1);
    }
    const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == 3 && bits == 32;
    if (!data || (!pcm && !flt) || wav.channels == 0 || wav.channels > 8 || wav.sampleRate == 0 ||
        wav.sampleRate > 384000) {
        return std::nullopt;
    }
    // Trailing bytes that do not fill a whole sample are ignored by the division.
    const size_t width = bits / 8;
    const size_t count = dataSize / width;
    wav.samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = data + i * width;
        float v = 0;
        if (flt) {
            uint32_t raw = le32(p);
            std::memcpy(&v, &raw, sizeof v);
        } else if (bits == 8) {
            v = (static_cast<int>(p[0]) - 128) / 128.0f;
        } else if (bits == 16) {
            v = static_cast<int16_t>(le16(p)) / 32768.0f;
        } else if (bits == 24) {
            // The three bytes go into the top of a 32-bit word and the arithmetic shift right by 8
            // sign-extends them. For example, bytes 00 00 80 give 0x80000000 >> 8 = -8388608,
            // which is -1.0.
            const int32_t s =
                static_cast<int32_t>((p[0] << 8) | (p[1] << 16) | (static_cast<uint32_t>(p[2]) << 24)) >> 8;
            v = static_cast<float>(s) / 8388608.0f;
        } else {
            v = static_cast<float>(static_cast<int32_t>(le32(p))) / 2147483648.0f;
        }
        wav.samples[i] = v;
    }
    // A partial last frame is dropped. For example, 7 samples in stereo keep 6.
    wav.samples.resize(count - count % wav.channels);
    return wav;
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}

// The header is the fixed 44-byte PCM layout. The RIFF size is 36 plus the data bytes, the byte
// rate is rate × channels × 2, and the block align is channels × 2 for 16-bit samples.
bool writeWav(const std::string& path, uint32_t rate, uint16_t channels, const std::vector<float>& samples) {
    std::vector<uint8_t> out;
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1);
    put16(out, channels);
    put32(out, rate);
    put32(out, rate * channels * 2);
    put16(out, static_cast<uint16_t>(channels * 2));
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    for (const float s : samples) {
        // Out-of-range values are clamped first, so 1.3 becomes 32767 instead of wrapping around.
        const float c = std::clamp(s, -1.0f, 1.0f);
        put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(c * 32767.0f))));
    }
    // Writing to ".part" and renaming means the output path holds only a complete file. A failed
    // write removes the partial file and returns false.
    const std::string tmp = path + ".part";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
        if (!f) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

}  // namespace

PitchShift::Result PitchShift::run(const std::string& inputPath, double factor,
                                   const std::string& outputPath) {
    // The factor is checked before the file, so a bad factor is reported even when the input is
    // missing.
    if (!std::isfinite(factor) || factor <= 0) {
        return Result::BadFactor;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(inputPath, ec)) {
        return Result::MissingInput;
    }
    auto wav = readWav(inputPath);
    if (!wav) {
        return Result::UnreadableInput;
    }
    soundtouch::SoundTouch st;
    st.setSampleRate(wav->sampleRate);
    st.setChannels(wav->channels);
    st.setPitch(factor);
    const size_t frames = wav->samples.size() / wav->channels;
    std::vector<float> out;
    // Space is reserved for the input plus one chunk, because SoundTouch's output can run slightly
    // longer before the resize.
    out.reserve(wav->samples.size() + kChunkFrames * wav->channels);
    std::vector<float> buf(kChunkFrames * wav->channels);
    auto drain = [&] {
        for (;;) {
            // receiveSamples counts frames, not samples, so got × channels floats are copied out
            // of buf.
            const unsigned got = st.receiveSamples(buf.data(), kChunkFrames);
            if (got == 0) {
                break;
            }
            out.insert(out.end(), buf.begin(),
                       buf.begin() + static_cast<std::ptrdiff_t>(got * wav->channels));
        }
    };
    for (size_t f = 0; f < frames; f += kChunkFrames) {
        const size_t n = std::min(kChunkFrames, frames - f);
        st.putSamples(wav->samples.data() + f * wav->channels, static_cast<unsigned>(n));
        drain();
    }
    st.flush();
    drain();
    // flush() pads with silence; the result keeps the input's length.
    out.resize(wav->samples.size(), 0.0f);
    return writeWav(outputPath, wav->sampleRate, wav->channels, out) ? Result::Ok : Result::WriteFailed;
}

}  // namespace corvane::core
