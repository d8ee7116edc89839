#pragma once

#include <QString>

// Text helpers the records need for their derived texts; pure functions over QtCore, so that every
// layer above can use them as well.

// The text unchanged when it has at most 17 extended grapheme clusters (whatever the counts below);
// otherwise its first `leading` clusters, "..." and its last `trailing` clusters.
QString middleEllipsis(const QString& text, int leading = 7, int trailing = 7);

// A byte count as a short text: empty below 1, "512 B", "1.5 KB", "3.0 MB", "1.0 GB" (one decimal,
// units of 1024).
QString formatFileSize(qint64 bytes);
