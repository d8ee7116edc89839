/*
 * Holds the recorder's fixed list of voice effects and its file helpers: a private temporary
 * folder under the cache folder, unique ".wav" names inside it, and removal of old "voice_*" files
 * there.
 */
#include "pages/media/voice_effects.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "l10n/current_localizations.h"
#include "platform/private_path.h"
#include "services/service_host.h"

QString VoiceEffect::label() const {
    if (isOriginal()) {
        return l10n().originalVoice();
    }
    QString shown = name;
    // Only the first letter is raised, so "nova" shows as "Nova".
    shown[0] = shown[0].toUpper();
    return shown;
}

namespace VoiceEffects {

const QList<VoiceEffect>& all() {
    // A function-local static built once on first call, so the references that all() and named()
    // hand out stay valid for the whole run.
    static const QList<VoiceEffect> effects = {
        {QStringLiteral("original"), 1.0, MediaGlyph::MicrophoneOutline},
        {QStringLiteral("nova"), 1.3, MediaGlyph::Flare},
        {QStringLiteral("pixie"), 1.6, MediaGlyph::Sparkles},
        {QStringLiteral("echo"), 0.82, MediaGlyph::Equalizer},
        {QStringLiteral("titan"), 0.65, MediaGlyph::Dumbbell},
    };
    return effects;
}

const VoiceEffect& named(const QString& name) {
    for (const VoiceEffect& e : all()) {
        if (e.name == name) {
            return e;
        }
    }
    // The first entry is "original", so an unknown or stale stored name falls back to no effect.
    return all().first();
}

QString tmpDir() {
    const QString cache = ServiceHost::instance().cacheDir();
    // Without a cache folder there is no temporary folder; callers treat "" as failure.
    if (cache.isEmpty()) {
        return QString();
    }
    const QString dir = QDir(cache).filePath(QStringLiteral("tmp"));
    return PrivatePath::makeDir(dir) ? dir : QString();
}

QString newFilePath(const QString& dir, const QString& prefix, qint64 ms) {
    const QString stem = QDir(dir).filePath(prefix + QString::number(ms));
    QString path = stem + QStringLiteral(".wav");
    // Counting starts at 2: if "voice_raw_500.wav" is taken, "voice_raw_500_2.wav", then "_3" and
    // so on are tried until a name is free.
    for (int n = 2; QFileInfo::exists(path); ++n) {
        path = stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".wav");
    }
    return path;
}

int sweepOlderThan(const QString& dir, const QDateTime& cutoff) {
    if (dir.isEmpty()) {
        return 0;
    }
    int removed = 0;
    const QFileInfoList files =
        QDir(dir).entryInfoList({QStringLiteral("voice_*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& f : files) {
        // A file that cannot be removed is skipped and not counted.
        if (f.lastModified() < cutoff && QFile::remove(f.absoluteFilePath())) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace VoiceEffects
