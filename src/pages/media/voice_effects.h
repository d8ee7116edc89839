#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "widgets/media/media_glyphs.h"

// The recorder's voice effects: a pitch factor each; the name is what is stored and sent.
struct VoiceEffect {
    QString name;
    double factor = 1.0;
    MediaGlyph glyph = MediaGlyph::MicrophoneOutline;

    bool isOriginal() const { return factor == 1.0; }
    // "Original" in the user's language; the others keep their names in every language.
    QString label() const;
    bool operator==(const VoiceEffect& other) const { return name == other.name; }
};

namespace VoiceEffects {

// "original", "nova", "pixie", "echo", "titan", in the order the chips show them.
const QList<VoiceEffect>& all();
// The effect of that name, "original" for any other name.
const VoiceEffect& named(const QString& name);

// The private folder the recorder writes into ("tmp" under the cache folder, made 0700 on demand);
// "" when it cannot be made.
QString tmpDir();
// "<tmp>/<prefix><ms>.wav"; a number is added when a file of that name is already there.
QString newFilePath(const QString& dir, const QString& prefix, qint64 ms);
// Removes the recorder's leftovers ("voice_*" files) last changed before `cutoff`; their number.
int sweepOlderThan(const QString& dir, const QDateTime& cutoff);

}  // namespace VoiceEffects
