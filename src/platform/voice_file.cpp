/*
 * Writes and finishes the 8 kHz mono 16-bit WAV files both recorders produce: openVoiceFile
 * creates the file with a header claiming zero data, the recorder appends samples, and
 * closeVoiceFile rewrites the header from the final length through patchWavHeader.
 */
#include "platform/voice_file.h"

#include <QtEndian>

namespace {
constexpr int kSampleRate = 8000;
}  // namespace

QByteArray wavHeader(int sampleRate, quint32 dataBytes) {
    // Fields are little-endian at fixed offsets; the RIFF size at offset 4 counts the 36 header
    // bytes after it plus the data, so 24000 data bytes give 24036.
    QByteArray h(44, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, h.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, h.data() + at); };
    h.replace(0, 4, "RIFF");
    put32(4, 36 + dataBytes);
    h.replace(8, 8, "WAVEfmt ");
    put32(16, 16);  // format chunk size
    put16(20, 1);   // PCM
    put16(22, 1);   // one channel
    put32(24, static_cast<quint32>(sampleRate));
    put32(28, static_cast<quint32>(sampleRate * 2));  // byte rate
    put16(32, 2);                                     // block align
    put16(34, 16);                                    // bits per sample
    h.replace(36, 4, "data");
    put32(40, dataBytes);
    return h;
}

bool patchWavHeader(QFile& file, int sampleRate) {
    const qint64 size = file.size();
    if (size < 44 || !file.seek(0)) {
        return false;
    }
    // An odd trailing byte is half a sample: it is not counted.
    const quint32 data = static_cast<quint32>((size - 44) & ~qint64(1));
    return file.write(wavHeader(sampleRate, data)) == 44 && file.flush();
}

bool openVoiceFile(QFile& file, const QString& path) {
    file.setFileName(path);
    // NewOnly refuses a path that already exists, so a recording never writes into an earlier
    // file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(wavHeader(kSampleRate, 0)) != 44) {
        file.close();
        file.remove();
        return false;
    }
    return true;
}

std::optional<QString> closeVoiceFile(QFile& file) {
    const bool ok = patchWavHeader(file, kSampleRate);
    // The path is read before close, because it is needed to remove the file when patching failed.
    const QString path = file.fileName();
    file.close();
    if (!ok) {
        QFile::remove(path);
        return std::nullopt;
    }
    return path;
}
