#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>

namespace testing_support {

// Whether text in `font` is drawn with one width for every letter, as a reader sees it: the narrowest
// and the widest letters, and the figures, advance alike. The toolkit's own word for it (QFontInfo's
// fixedPitch) repeats what the font file declares, and a face whose letters all share one width may
// not declare it.
inline bool drawsFixedWidth(const QFont& font) {
    const QFontMetrics metrics(font);
    const int narrow = metrics.horizontalAdvance(QStringLiteral("iiiiii"));
    return narrow > 0 && narrow == metrics.horizontalAdvance(QStringLiteral("WWWWWW")) &&
           narrow == metrics.horizontalAdvance(QStringLiteral("000000"));
}

}  // namespace testing_support
