/*
 * Tests how voice recordings are written as 16-bit, 8 kHz mono WAV files: the header is patched at
 * stop, the fake recorder writes a given tone, the recorder built by the factory records a tone
 * from the calls' test devices, and the desktop recorder refuses to start without a microphone.
 * The helpers u16 and u32 read little-endian header fields at a byte offset. expectVoiceHeader
 * checks the 44-byte header that every test here expects, with only the two size fields depending
 * on how much was recorded.
 */
#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "platform/audio_recorder_factory.h"
#include "platform/fake_audio_recorder.h"
#include "platform/qt_audio_recorder.h"
#include "wav_tone.h"

namespace {

// Reads four bytes from `at` on, so `at` + 4 must not pass the end; expectVoiceHeader asserts 44
// bytes first, which covers the last field at 40.
quint32 u32(const QByteArray& b, int at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}
quint16 u16(const QByteArray& b, int at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}

// What a recording's header must say of a file that holds `dataBytes` of 8 kHz mono samples.
void expectVoiceHeader(const QByteArray& file, quint32 dataBytes) {
    ASSERT_GE(file.size(), 44);
    EXPECT_EQ(file.left(4), "RIFF");
    EXPECT_EQ(file.mid(8, 4), "WAVE");
    // The RIFF size counts everything after its own eight bytes: the 36 remaining header bytes
    // plus the data, so 32000 data bytes give 32036.
    EXPECT_EQ(u32(file, 4), 36 + dataBytes);
    EXPECT_EQ(u16(file, 20), 1);  // PCM
    EXPECT_EQ(u16(file, 22), 1);
    EXPECT_EQ(u32(file, 24), 8000u);
    // Byte rate is 8000 samples a second × 1 channel × 2 bytes = 16000; the block align below is 1
    // × 2 = 2.
    EXPECT_EQ(u32(file, 28), 16000u);
    EXPECT_EQ(u16(file, 32), 2);
    EXPECT_EQ(u16(file, 34), 16);
    EXPECT_EQ(file.mid(36, 4), "data");
    EXPECT_EQ(u32(file, 40), dataBytes);
}

TEST(WavHeader, StopFillsInTheSizesOfWhatWasWritten) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        int samples;
        int extraBytes;
    };
    // 16000 samples at 8000 Hz last two seconds and make 32000 data bytes; the last case adds one
    // stray byte after 80 samples, which the patched sizes must leave out, so data stays 160.
    const Case cases[] = {
        {"two seconds", 16000, 0}, {"nothing recorded", 0, 0}, {"half a sample at the end", 80, 1}};
    for (const Case& c : cases) {
        QFile f(dir.filePath(c.name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The header written with zero data bytes, as a recording begins, which patchWavHeader
        // must later fill in.
        f.write(wavHeader(8000, 0));  // the placeholder written at start
        const QVector<qint16> tone = wav_tone::tone(440, c.samples / 8000.0, 8000);
        f.write(reinterpret_cast<const char*>(tone.constData()), tone.size() * 2);
        f.write(QByteArray(c.extraBytes, '\0'));
        ASSERT_TRUE(patchWavHeader(f, 8000)) << c.name;
        f.seek(0);
        const QByteArray bytes = f.readAll();
        expectVoiceHeader(bytes, static_cast<quint32>(c.samples * 2));
        // The RIFF size plus its 8-byte chunk head must equal the file minus the stray byte: 36 +
        // 160 + 8 = 204 against a 205-byte file.
        EXPECT_EQ(u32(bytes, 4) + 8, static_cast<quint32>(bytes.size() - c.extraBytes)) << c.name;
    }
    QFile tooShort(dir.filePath("short"));
    ASSERT_TRUE(tooShort.open(QIODevice::ReadWrite));
    tooShort.write("RIFF");
    // A 4-byte file cannot hold the header, so patching reports failure.
    EXPECT_FALSE(patchWavHeader(tooShort, 8000));
}

TEST(FakeRecorder, WritesAWholeVoiceFileAndRefusesWithoutPermission) {
    QTemporaryDir dir;
    FakeAudioRecorder recorder;
    const QVector<qint16> tone = wav_tone::tone(440, 2.0, 8000);
    // A 2-second tone at 8000 Hz is 16000 samples or 32000 bytes, the size checked below.
    recorder.samples = QByteArray(reinterpret_cast<const char*>(tone.constData()), tone.size() * 2);
    ASSERT_EQ(recorder.start(dir.filePath("voice_raw_1.wav")), AudioRecorder::StartError::None);
    const std::optional<QString> path = recorder.stop();
    ASSERT_TRUE(path);
    QFile f(*path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    expectVoiceHeader(bytes, 32000);
    QVector<qint16> samples(16000);
    memcpy(samples.data(), bytes.constData() + 44, 32000);
    EXPECT_NEAR(wav_tone::dominantHz(samples, 8000), 440, 22);

    recorder.permission = false;
    EXPECT_EQ(recorder.start(dir.filePath("voice_raw_2.wav")), AudioRecorder::StartError::NoPermission);
    EXPECT_FALSE(recorder.stop());
}

// The calls' test devices give the recorder its tone too, so a machine without a microphone records.
TEST(ToneRecorder, TheCallsTestDevicesRecordAToneForAsLongAsTheRecordingRuns) {
    QTemporaryDir dir;
    // The variable is set only around create(), so the choice of the tone devices must be made
    // when the recorder is built, not when it starts.
    qputenv("CORVANE_CALL_TEST_DEVICES", "1");
    std::unique_ptr<AudioRecorder> recorder = AudioRecorderFactory::create();
    qunsetenv("CORVANE_CALL_TEST_DEVICES");
    ASSERT_TRUE(recorder->hasPermission());
    ASSERT_EQ(recorder->start(dir.filePath("voice_raw_1.wav")), AudioRecorder::StartError::None);
    EXPECT_TRUE(recorder->isRecording());
    QTest::qWait(300);  // some time for the tone to fill
    const std::optional<QString> path = recorder->stop();
    ASSERT_TRUE(path);
    QFile f(*path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // 1600 bytes are 800 samples, a tenth of a second at 8000 Hz, well under the 300 ms waited.
    ASSERT_GT(bytes.size(), 44 + 1600);
    // The data size depends on how long the wait took, so the header is checked against the file's
    // own length minus its 44-byte header.
    expectVoiceHeader(bytes, static_cast<quint32>(bytes.size() - 44));
    QVector<qint16> samples((bytes.size() - 44) / 2);
    memcpy(samples.data(), bytes.constData() + 44, samples.size() * 2);
    EXPECT_NEAR(wav_tone::dominantHz(samples, 8000), 440, 22);
    // The recording must not be readable by the group or by others.
    EXPECT_EQ(f.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

// The desktop's recorder on a machine without a microphone says so in its own words; there is no
// permission to ask for on this desktop.
TEST(QtRecorder, WithoutAMicrophoneStartSaysNoneWasFound) {
    if (!QMediaDevices::defaultAudioInput().isNull()) {
        GTEST_SKIP() << "this machine has a microphone";
    }
    QTemporaryDir dir;
    QtAudioRecorder recorder;
    EXPECT_TRUE(recorder.hasPermission());
    EXPECT_EQ(recorder.start(dir.filePath("voice_raw_1.wav")), AudioRecorder::StartError::NoDevice);
    EXPECT_EQ(recorder.lastError(), QStringLiteral("No microphone found"));
    EXPECT_FALSE(recorder.isRecording());
    // A start that fails leaves no file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("voice_raw_1.wav")));
}

}  // namespace
