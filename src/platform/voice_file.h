#pragma once

#include <QByteArray>
#include <QFile>
#include <optional>

// The 8 kHz mono voice files both recorders write: a placeholder header first, the real sizes once
// recording ends.

// The 44-byte RIFF header of a mono 16-bit PCM file at `sampleRate` holding `dataBytes` of samples.
QByteArray wavHeader(int sampleRate, quint32 dataBytes);

// Fills in the header of a WAV file written with a placeholder one: the RIFF and data sizes from the
// file's length. False when the file cannot be patched.
bool patchWavHeader(QFile& file, int sampleRate);
// Creates `path` anew (mode 0600) as an 8 kHz voice file with a placeholder header; false, leaving
// nothing behind, when it cannot.
bool openVoiceFile(QFile& file, const QString& path);
// Fills in the header and closes the file; its path, or none (and no file) when that fails.
std::optional<QString> closeVoiceFile(QFile& file);
