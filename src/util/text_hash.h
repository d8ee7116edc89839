#pragma once

#include <QString>

// The stable 30-bit hash of a text (one-at-a-time over its UTF-16 code units; never 0), shared by
// avatar colours and notification identifiers so a person keeps one value everywhere.
quint32 textHash(const QString& text);
