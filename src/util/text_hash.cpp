/*
 * Mixes each UTF-16 unit into a one-at-a-time hash, keeps 30 bits, and maps 0 to 1.
 */
#include "util/text_hash.h"

quint32 textHash(const QString& text) {
    quint32 h = 0;
    for (const QChar unit : text) {
        h += unit.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= 0x3FFFFFFFu;
    return h == 0 ? 1 : h;
}
