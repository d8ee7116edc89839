/*
 * Holds up to six typed digits and refuses every change while busy. add reports when the sixth
 * digit lands, and pin() turns the stored digits, always 0 to 9, into characters.
 */
#include "pages/security/pin_entry.h"

PinEntry::Added PinEntry::add(int digit) {
    if (_busy || digit < 0 || digit > 9 || count() >= kLength) {
        return Added::ignored;
    }
    _digits.append(digit);
    return count() == kLength ? Added::complete : Added::added;
}

bool PinEntry::removeLast() {
    if (_busy || _digits.isEmpty()) {
        return false;
    }
    _digits.removeLast();
    return true;
}

bool PinEntry::clear() {
    if (_busy) {
        return false;
    }
    _digits.clear();
    return true;
}

QString PinEntry::pin() const {
    QString out;
    for (const int d : _digits) {
        out.append(QChar(u'0' + d));
    }
    return out;
}
