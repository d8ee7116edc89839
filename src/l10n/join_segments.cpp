/*
 * Concatenates text segments into one QString, summing their lengths first so the result allocates
 * once.
 */
#include "l10n/join_segments.h"

namespace l10n_detail {

QString joinSegments(std::initializer_list<QStringView> parts) {
    qsizetype length = 0;
    for (QStringView part : parts) {
        length += part.size();
    }
    QString text;
    text.reserve(length);
    for (QStringView part : parts) {
        text.append(part);
    }
    return text;
}

}  // namespace l10n_detail
