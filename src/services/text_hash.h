#pragma once

#include <QString>

// The one-at-a-time hash over the text's UTF-16 code units, kept to 30 bits; never 0 (0 becomes 1).
// Stable across runs and platforms, so it can name things that must stay the same (a chat's
// notification, a person's colour).
quint32 textHash(const QString& text);
